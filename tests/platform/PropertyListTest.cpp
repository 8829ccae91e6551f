/*
 * Tests the property list layer. serialize turns a QVariant into XML or binary bytes, parse turns
 * bytes back into a QVariant or an error, and normalized and isPropertyListValue widen and vet
 * values before they are written. Most format tests go through roundTrip, which serializes and
 * then parses, and compare both type and value; the parameterized suite runs each of them once per
 * Format. Other tests feed hand-built documents, from xmlDocument or the binary builders in
 * support, to check what is read from other writers, what is refused with a message, and how
 * Limits and Refusal report containers beyond an entry bound. The random-input tests only require
 * that parse returns either a valid value or a non-empty error.
 */
#include "platform/Date.h"
#include "platform/PropertyList.h"
#include "support/BinaryPlistBytes.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QColor>
#include <QDateTime>
#include <QSize>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace {

using namespace talvor;
namespace PL = platform::PropertyList;
using PL::Format;
using test::binaryPlist;
using test::bplistContainer;
using test::bplistObject;

// Supplies the suffix gtest appends to each parameterized test name, so failures read as the Xml
// or Binary variant instead of a bare parameter index.
QString formatName(Format f) {
    return f == Format::Xml ? QStringLiteral("Xml") : QStringLiteral("Binary");
}

// A failed step returns a marker string instead of a value. The caller's EXPECT_EQ then reports a
// readable mismatch, and no empty optional is ever dereferenced.
QVariant roundTrip(const QVariant& value, Format format) {
    const std::optional<QByteArray> bytes = PL::serialize(value, format);
    if (!bytes) {
        return QVariant(QStringLiteral("(serialize failed)"));
    }
    const std::optional<QVariant> back = PL::parse(*bytes);
    return back ? *back : QVariant(QStringLiteral("(parse failed)"));
}

// Time parts left out default to zero, so utc(2024, 1, 1) is midnight UTC on that day.
QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// The date lambda below encodes this value as the raw double of a binary date object. The "half a
// second before 2001" case reads -0.5 as 2000-12-31 23:59:59.500, which places the reference at
// the start of 2001 UTC.
double referenceSeconds(const QDateTime& dt) {
    return Date::fromQDateTime(dt).timeIntervalSinceReferenceDate();
}

// Cases only write the root value. An empty body yields a plist element with no value, which the
// "xml without root" case expects to be refused.
QByteArray xmlDocument(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body +
           "\n</plist>\n";
}

// Builds depth levels of lists with the innermost one empty. For example, depth 3 wraps twice: []
// becomes [[]] and then [[[]]]. A depth of 1 or less returns a single empty list.
QVariantList nestedLists(int depth) {
    QVariantList v;
    for (int i = 1; i < depth; ++i) {
        v = QVariantList{QVariant(v)};
    }
    return v;
}

// --- both formats -----------------------------------------------------------------------

class PropertyListFormatTest : public ::testing::TestWithParam<Format> {};

using platformPropertyListFormat = PropertyListFormatTest;

// Every TEST_P in the suite below runs twice, once with Format::Xml and once with Format::Binary.
INSTANTIATE_TEST_SUITE_P(Formats, platformPropertyListFormat,
                         ::testing::Values(Format::Xml, Format::Binary),
                         [](const auto& p) { return formatName(p.param).toStdString(); });

TEST_P(platformPropertyListFormat, ScalarsKeepTheirValueAndType) {
    // Holds each byte value 0..255 once, so the data case must survive NUL, markup characters and
    // bytes that are not valid UTF-8.
    QByteArray allBytes;
    for (int i = 0; i < 256; ++i) {
        allBytes.append(static_cast<char>(i));
    }
    // Each scalar type is pushed to its edges. Integers go past 32 bits and to the qint64
    // extremes, and reals reach the largest finite and the smallest denormal double. Strings carry
    // markup, a CDATA terminator, an entity-like text, whitespace and surrogate pairs, and data
    // ranges from empty to large.
    const QVariant cases[] = {
        QVariant(true),
        QVariant(false),
        QVariant(qint64{0}),
        QVariant(qint64{1}),
        QVariant(qint64{-1}),
        QVariant(qint64{-2147483649}),
        QVariant(qint64{4294967296}),
        QVariant(std::numeric_limits<qint64>::min()),
        QVariant(std::numeric_limits<qint64>::max()),
        QVariant(1.0),  // a whole real stays a real
        QVariant(0.1),
        QVariant(-2.5e-300),
        QVariant(1.7976931348623157e308),
        QVariant(std::numeric_limits<double>::denorm_min()),
        QVariant(QString()),
        QVariant(QStringLiteral("plain")),
        QVariant(QStringLiteral("markup <&> \"quoted\" 'single' ]]> &amp;")),
        QVariant(QStringLiteral("  spaces, tab\tand\nnewline  ")),
        QVariant(QStringLiteral("é ü ß — 日本語 Ωμέγα")),
        QVariant(QStringLiteral("non-BMP 😀 𝄞 \U0001F1E9\U0001F1EA")),
        QVariant(QByteArray()),
        QVariant(allBytes),
        QVariant(QByteArray(100000, '\x5a')),
    };
    for (const QVariant& value : cases) {
        const QVariant back = roundTrip(value, GetParam());
        // The type is checked on its own so that a whole real read back as an integer fails even
        // where the two values would compare equal.
        EXPECT_EQ(back.typeId(), value.typeId()) << value.typeName() << " " << back.typeName();
        EXPECT_EQ(back, value);
    }
}

TEST_P(platformPropertyListFormat, BoolsStayDistinctFromIntegers) {
    // True and 1, and false and 0, sit side by side in one list, so a writer or reader that maps
    // bools to integers, or the reverse, shows up at a known index.
    const QVariant back = roundTrip(QVariantList{true, qint64{1}, false, qint64{0}}, GetParam());
    const QVariantList list = back.toList();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0].typeId(), QMetaType::Bool);
    EXPECT_EQ(list[1].typeId(), QMetaType::LongLong);
    EXPECT_EQ(list[2].typeId(), QMetaType::Bool);
    EXPECT_EQ(list[3].typeId(), QMetaType::LongLong);
}

// NaN is checked with isnan because it never compares equal to itself, while the infinities
// compare directly.
TEST_P(platformPropertyListFormat, NonFiniteRealsSurvive) {
    const double inf = std::numeric_limits<double>::infinity();
    const QVariantList back = roundTrip(QVariantList{inf, -inf, std::nan("")}, GetParam()).toList();
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[0].toDouble(), inf);
    EXPECT_EQ(back[1].toDouble(), -inf);
    EXPECT_TRUE(std::isnan(back[2].toDouble()));
}

TEST_P(platformPropertyListFormat, ContainersNestAndKeepOrderAndKeys) {
    // The map covers empty list and map values, an empty-string key, a non-ASCII key, and a list
    // mixing every scalar kind. That list also holds data containing a NUL, a nested map and a
    // date, so order, keys and types must all survive.
    const QVariantMap value{
        {QStringLiteral("empty list"), QVariantList{}},
        {QStringLiteral("empty map"), QVariantMap{}},
        {QString(), QStringLiteral("empty key")},
        {QStringLiteral("ключ 😀"), qint64{7}},
        {QStringLiteral("list"),
         QVariantList{qint64{3}, QStringLiteral("two"), 1.5, false, QByteArray("\0\1", 2),
                      QVariantMap{{QStringLiteral("deep"), QVariantList{QVariantList{true}}}},
                      utc(2020, 2, 29, 12)}},
    };
    EXPECT_EQ(roundTrip(value, GetParam()), QVariant(value));
}

// The loop finds the deepest nesting serialize accepts. Starting at 1, depth grows while
// nestedLists(depth + 1) still serializes, so it stops at the deepest accepted level, capped at
// 1999. The test then checks that this depth parses back intact and that one level more is refused
// with a message.
TEST_P(platformPropertyListFormat, WhateverNestingSerializeAcceptsParsesBack) {
    // Deeper than any model, and never deeper than what parse reads back.
    int depth = 1;
    while (depth < 2000 && PL::serialize(nestedLists(depth + 1), GetParam())) {
        ++depth;
    }
    EXPECT_GE(depth, 100);
    // Reaching the cap would mean serialize never refused, and the refusal checks below would then
    // prove nothing.
    EXPECT_LT(depth, 2000);
    EXPECT_EQ(roundTrip(nestedLists(depth), GetParam()), QVariant(nestedLists(depth)));
    QString error;
    EXPECT_FALSE(PL::serialize(nestedLists(depth + 1), GetParam(), &error));
    EXPECT_FALSE(error.isEmpty());
}

// The years reach far outside the 32-bit range and before the epoch, and the last case is given as
// +02:00. QDateTime equality compares instants, so that case passes only if the instant is kept.
TEST_P(platformPropertyListFormat, DatesKeepTheInstantAcrossZonesAndTheFullYearRange) {
    // Beyond what libplist's 32-bit date API carries (1933-2068) and before the 2001 epoch.
    const QDateTime cases[] = {
        utc(2001, 1, 1),
        utc(2024, 6, 1, 12, 34, 56),
        utc(1969, 7, 20, 20, 17, 40),
        utc(1900, 1, 1),
        utc(2100, 12, 31, 23, 59, 59),
        utc(4001, 1, 1),
        utc(1, 1, 1),
        utc(9999, 12, 31, 23, 59, 59),
        QDateTime(QDate(2024, 3, 31), QTime(2, 30), QTimeZone(7200)),
    };
    for (const QDateTime& dt : cases) {
        const QVariant back = roundTrip(dt, GetParam());
        // ASSERT stops the loop on a wrong type, since toDateTime on a non-date yields an invalid
        // value and the message would mislead.
        ASSERT_EQ(back.typeId(), QMetaType::QDateTime) << dt.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(back.toDateTime(), dt) << dt.toString(Qt::ISODate).toStdString();
        // Every parsed date comes back in UTC, whatever zone it was written from.
        EXPECT_EQ(back.toDateTime().timeSpec(), Qt::UTC);
    }
}

TEST_P(platformPropertyListFormat, DatesOutsideYears1To9999AreClamped) {
    // Years outside 1..9999 clamp to the nearest end of that range: year -40 reads back as
    // 0001-01-01 00:00:00, and year 30000 as 9999-12-31 23:59:59.
    EXPECT_EQ(roundTrip(utc(-40, 1, 1), GetParam()).toDateTime(), utc(1, 1, 1));
    EXPECT_EQ(roundTrip(utc(30000, 1, 1), GetParam()).toDateTime(), utc(9999, 12, 31, 23, 59, 59));
}

TEST_P(platformPropertyListFormat, TruncatedDocumentsAreRefused) {
    const QVariantMap value{{QStringLiteral("a"), QVariantList{qint64{1}, QStringLiteral("x")}},
                            {QStringLiteral("b"), utc(2024, 1, 1)}};
    // Every prefix shorter than complete must be refused with a message. For XML, complete ends
    // just after the last "</dict>", whose 7 bytes are added to the index where it begins, because
    // the cut closing plist tag can still be accepted. For binary, every byte is needed.
    const QByteArray bytes = *PL::serialize(value, GetParam());
    // The XML prefix that ends inside the final "</plist>" tag is still a whole value.
    const qsizetype complete =
        GetParam() == Format::Xml ? bytes.lastIndexOf("</dict>") + 7 : bytes.size();
    // The loop stops before the full length, so only real prefixes are tried, from the empty one
    // upward.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        QString error;
        const std::optional<QVariant> parsed = PL::parse(bytes.left(n), &error);
        if (n < complete) {
            EXPECT_FALSE(parsed) << n;
            EXPECT_FALSE(error.isEmpty()) << n;
        } else if (parsed) {
            EXPECT_EQ(*parsed, QVariant(value)) << n;
        }
    }
}

TEST_P(platformPropertyListFormat, RandomDamageNeverCrashes) {
    const QVariantMap value{
        {QStringLiteral("list"), QVariantList{qint64{-5}, 2.5, QStringLiteral("é😀"), true}},
        {QStringLiteral("data"), QByteArray("\x00\x01\x02\xff", 4)},
        {QStringLiteral("date"), utc(1999, 12, 31, 23, 59, 59, 250)},
        {QStringLiteral("map"), QVariantMap{{QStringLiteral("k"), QVariantList{}}}},
    };
    const QByteArray bytes = *PL::serialize(value, GetParam());
    // The fixed seed makes the damage the same on every run, so a failure can be reproduced.
    std::mt19937 rng(20240601);
    for (int i = 0; i < 3000; ++i) {
        QByteArray damaged = bytes;
        // Each round overwrites 1 to 4 bytes, chosen from rng() % 4, at random positions with
        // random values.
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // The serialized document is never empty, so the modulo always has a non-zero divisor.
            const auto at = static_cast<qsizetype>(rng() % damaged.size());
            damaged[at] = static_cast<char>(rng() & 0xff);
        }
        if (rng() % 4 == 0) {
            // One round in four is also cut to a random length below its size, which can be zero.
            damaged.truncate(static_cast<qsizetype>(rng() % damaged.size()));
        }
        QString error;
        const std::optional<QVariant> parsed = PL::parse(damaged, &error);
        // The whole contract under damage is that parse either yields a valid value or fills the
        // error. Which of the two happens is not checked.
        EXPECT_TRUE(parsed ? parsed->isValid() : !error.isEmpty());
    }
}

// --- precision that depends on the format ----------------------------------------------

TEST(platformPropertyList, BinaryDatesKeepMillisecondsXmlDatesWholeSeconds) {
    // in is written in both formats. Binary must return it exactly, and xml is what XML must
    // return: in with its milliseconds dropped.
    struct Case {
        QDateTime in;
        QDateTime xml;
    };
    // XML floors to the whole second and never rounds up. For example, 1950-05-05 05:05:05.999
    // gives 05:05:05, not 05:05:06, and 1999-12-31 23:59:59.250 keeps second 59 even though it
    // lies before the 2001 reference.
    const Case cases[] = {
        {utc(2024, 6, 1, 12, 34, 56, 789), utc(2024, 6, 1, 12, 34, 56)},
        {utc(2001, 1, 1, 0, 0, 0, 1), utc(2001, 1, 1)},
        // Before 2001 the fraction counts backwards from the next second: both formats once
        // got these wrong (libplist drops the sign of the fraction, and rounds XML up).
        {utc(1999, 12, 31, 23, 59, 59, 250), utc(1999, 12, 31, 23, 59, 59)},
        {utc(1950, 5, 5, 5, 5, 5, 999), utc(1950, 5, 5, 5, 5, 5)},
        {utc(2500, 1, 1, 0, 0, 0, 500), utc(2500, 1, 1)},
    };
    for (const Case& c : cases) {
        const std::string name = c.in.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(roundTrip(c.in, Format::Binary).toDateTime(), c.in) << name;
        EXPECT_EQ(roundTrip(c.in, Format::Xml).toDateTime(), c.xml) << name;
    }
}

TEST(platformPropertyList, OnlyBinaryKeepsTheSignOfZero) {
    // Binary keeps the sign bit of -0.0. XML reads back a Double equal to zero with the sign bit
    // cleared, which is checked below.
    EXPECT_TRUE(std::signbit(roundTrip(-0.0, Format::Binary).toDouble()));
    const QVariant xml = roundTrip(-0.0, Format::Xml);
    EXPECT_EQ(xml.typeId(), QMetaType::Double);
    EXPECT_EQ(xml.toDouble(), 0.0);
    EXPECT_FALSE(std::signbit(xml.toDouble()));
}

TEST(platformPropertyList, XmlRealsIgnoreTheUserLocale) {
    // withLocale runs the lambda only if the locale is installed and returns whether it did.
    // German formatting uses a comma as the decimal separator, so the text check shows that XML
    // reals use a point regardless of locale.
    const bool ran = test::withLocale("de_DE.UTF-8", [] {
        const QByteArray xml = *PL::serialize(QVariantList{2.5, -0.125}, Format::Xml);
        EXPECT_TRUE(xml.contains("<real>2.5</real>")) << xml.toStdString();
        EXPECT_EQ(*PL::parse(xml), QVariant(QVariantList{2.5, -0.125}));
    });
    // The skip sits outside the lambda because it must end this test, not just the lambda.
    if (!ran) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    }
}

// --- normalized ------------------------------------------------------------------------

TEST(platformPropertyList, NormalizedWidensToTheCanonicalTypes) {
    // The int and float values inside a hash check that normalized recurses into hash values while
    // turning the hash into a QVariantMap.
    QVariantHash hash;
    hash.insert(QStringLiteral("n"), 3);
    hash.insert(QStringLiteral("f"), 0.5f);
    struct Case {
        QVariant in;
        QVariant out;
    };
    // Every integer type, signed or unsigned and of any width, widens to qint64, and float widens
    // to double. String lists become QVariantList, and nested lists are widened at every level. A
    // dated time becomes UTC: 01:00 at +01:00 becomes midnight UTC.
    const Case cases[] = {
        {QVariant(int{-7}), QVariant(qint64{-7})},
        {QVariant(uint{4000000000u}), QVariant(qint64{4000000000})},
        {QVariant::fromValue(short{-3}), QVariant(qint64{-3})},
        {QVariant::fromValue(static_cast<unsigned char>(200)), QVariant(qint64{200})},
        {QVariant(qulonglong{42}), QVariant(qint64{42})},
        {QVariant(0.1f), QVariant(static_cast<double>(0.1f))},
        {QVariant(QStringList{QStringLiteral("a"), QStringLiteral("b")}),
         QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")})},
        {QVariant(hash),
         QVariant(QVariantMap{{QStringLiteral("n"), qint64{3}}, {QStringLiteral("f"), 0.5}})},
        {QVariant(QVariantList{1, QVariantList{2u}}),
         QVariant(QVariantList{qint64{1}, QVariantList{qint64{2}}})},
        {QVariant(QDateTime(QDate(2024, 1, 1), QTime(1, 0), QTimeZone(3600))),
         QVariant(utc(2024, 1, 1))},
    };
    for (const Case& c : cases) {
        const QVariant n = PL::normalized(c.in);
        EXPECT_EQ(n.typeId(), c.out.typeId()) << c.in.typeName();
        EXPECT_EQ(n, c.out) << c.in.typeName();
        // The narrower inputs are already accepted as property list values before they are
        // normalized.
        EXPECT_TRUE(PL::isPropertyListValue(c.in)) << c.in.typeName();
    }
    // The timeSpec is checked apart because QDateTime equality above compares instants only, so it
    // would pass for a +01:00 result too.
    EXPECT_EQ(PL::normalized(QDateTime(QDate(2024, 1, 1), QTime(1, 0), QTimeZone(3600)))
                  .toDateTime()
                  .timeSpec(),
              Qt::UTC);
}

TEST(platformPropertyList, ValuesAPropertyListCannotHoldAreInvalid) {
    // The cases are refused for an empty variant, types with no plist form, an invalid date, and
    // such a value nested inside a list or map. They also cover a NUL inside a string or a key.
    const QVariant cases[] = {
        QVariant(),
        QVariant(QColor(Qt::red)),
        QVariant(QVariantList{qint64{1}, QColor(Qt::red)}),
        QVariant(QVariantMap{{QStringLiteral("c"), QVariantList{QColor(Qt::blue)}}}),
        QVariant(QDateTime()),
        QVariant(QSize(1, 2)),
        // libplist takes C strings: a NUL would silently shorten the text or merge keys.
        QVariant(QStringLiteral("a") + QChar(0) + QStringLiteral("b")),
        QVariant(QVariantMap{{QStringLiteral("k") + QChar(0), qint64{1}}}),
    };
    // Each value must be refused in the same way by all three entry points, and serialize must
    // give a message in both formats.
    for (const QVariant& value : cases) {
        EXPECT_FALSE(PL::normalized(value).isValid()) << value.typeName();
        EXPECT_FALSE(PL::isPropertyListValue(value)) << value.typeName();
        for (Format f : {Format::Xml, Format::Binary}) {
            QString error;
            EXPECT_FALSE(PL::serialize(value, f, &error)) << value.typeName();
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

// --- documents from elsewhere ----------------------------------------------------------

TEST(platformPropertyList, ReadsXmlWrittenByOtherTools) {
    struct Case {
        QByteArray body;
        QVariant expected;
    };
    // The cases come from text other writers produce: a real without a fraction or with an
    // exponent, and a date past 2038. They also cover named and numeric entities, CDATA that holds
    // tag-like text, and comments holding closing tags that must not close anything.
    const Case cases[] = {
        {"<integer>-42</integer>", QVariant(qint64{-42})},
        {"<real>2.5e3</real>", QVariant(2500.0)},
        {"<real>3</real>", QVariant(3.0)},
        {"<date>2024-03-01T10:00:00Z</date>", QVariant(utc(2024, 3, 1, 10))},
        {"<date>2500-01-01T00:00:00Z</date>", QVariant(utc(2500, 1, 1))},
        {"<string>a &amp; b &lt;&#x1F600;&gt;</string>",
         QVariant(QStringLiteral("a & b <\U0001F600>"))},
        {"<string><![CDATA[<array></dict>]]></string>", QVariant(QStringLiteral("<array></dict>"))},
        {"<!-- </array></array> --><array><!-- <dict> --><true/><array/><dict/></array>",
         QVariant(QVariantList{true, QVariantList{}, QVariantMap{}})},
        {"<data>AAEC/w==</data>", QVariant(QByteArray("\x00\x01\x02\xff", 4))},
        {"<dict><key>k</key><array><integer>1</integer></array></dict>",
         QVariant(QVariantMap{{QStringLiteral("k"), QVariantList{qint64{1}}}})},
    };
    for (const Case& c : cases) {
        const std::optional<QVariant> parsed = PL::parse(xmlDocument(c.body));
        ASSERT_TRUE(parsed) << c.body.toStdString();
        EXPECT_EQ(*parsed, c.expected) << c.body.toStdString();
    }
    // A NUL ends a string, so that what is read can always be written back.
    const QByteArray nul = xmlDocument(QByteArray("<string>a\0b</string>", 20));
    EXPECT_EQ(PL::parse(nul), std::optional<QVariant>(QStringLiteral("a")));
    // An internal DTD subset before the root must be skipped, not taken as content.
    const QByteArray withDtd =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [ <!ELEMENT x (#PCDATA)> ]>\n"
        "<plist version=\"1.0\"><array><false/></array></plist>";
    EXPECT_EQ(PL::parse(withDtd), std::optional<QVariant>(QVariantList{false}));
}

TEST(platformPropertyList, ReadsBinaryValuesLibplistHandsOverBadly) {
    // Encodes seconds as the big-endian bit pattern of a double, so exact instants, NaN and
    // out-of-range values can be fed in directly.
    auto date = [](double seconds) {
        return bplistObject(0x30, 3, test::bigEndian(std::bit_cast<quint64>(seconds), 8));
    };
    // Wraps one object in a one-element root list that refers to object 1. A case whose object is
    // left out therefore reads back as an empty list, not as a failure.
    auto root = [](const QByteArray& object) {
        return binaryPlist({bplistContainer(0xa0, {1}, 1), object}, 1);
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        QVariant expected;
    };
    // Dates past 32-bit seconds, before 1900 with milliseconds, and just before the reference must
    // keep their instant, while 1e300 clamps to the end of year 9999. A NaN date and a UID are
    // dropped from the list, a NUL cuts an ASCII or UTF-16 string short, and a 16-byte integer
    // whose high half is zero reads as 77.
    const Case cases[] = {
        {"date 4001, past 32-bit seconds", root(date(referenceSeconds(utc(4001, 1, 1)))),
         QVariantList{utc(4001, 1, 1)}},
        {"date 1800", root(date(referenceSeconds(utc(1800, 7, 1, 6, 0, 0, 125)))),
         QVariantList{utc(1800, 7, 1, 6, 0, 0, 125)}},
        {"date half a second before 2001", root(date(-0.5)),
         QVariantList{utc(2000, 12, 31, 23, 59, 59, 500)}},
        {"date beyond year 9999", root(date(1e300)), QVariantList{utc(9999, 12, 31, 23, 59, 59)}},
        {"NaN date is left out", root(date(std::nan(""))), QVariantList{}},
        {"ASCII string with NUL", root(bplistObject(0x50, 3, QByteArray("a\0b", 3))),
         QVariantList{QStringLiteral("a")}},
        {"UTF-16 string with NUL", root(bplistObject(0x60, 2, QByteArray("\0A\0\0", 4))),
         QVariantList{QStringLiteral("A")}},
        {"UTF-16 string", root(bplistObject(0x60, 2, QByteArray("\xd8\x3d\xde\x00", 4))),
         QVariantList{QStringLiteral("\U0001F600")}},
        {"16-byte integer",
         root(bplistObject(0x10, 4, test::bigEndian(0, 8) + test::bigEndian(77, 8))),
         QVariantList{qint64{77}}},
        {"UID is left out", root(bplistObject(0x80, 0, QByteArray("\x05", 1))), QVariantList{}},
    };
    for (const Case& c : cases) {
        QString error;
        const std::optional<QVariant> parsed = PL::parse(c.bytes, &error);
        ASSERT_TRUE(parsed) << c.name << ": " << error.toStdString();
        EXPECT_EQ(*parsed, c.expected) << c.name;
    }
}

TEST(platformPropertyList, GarbageIsRefusedWithAnError) {
    // The root list refers to object 1 twice, and that object is the single byte "\x09". The
    // ASSERT proves this base parses, so each failure below comes from its patch alone.
    const QByteArray valid = binaryPlist({bplistContainer(0xa0, {1, 1}, 1), "\x09"}, 1);
    ASSERT_TRUE(PL::parse(valid));
    // Overwrites bytes counting back from the end of the file. The offsets 26, 25, 24, 16 and 8
    // each land in the trailer field the case name gives.
    auto patched = [&](qsizetype fromEnd, const QByteArray& bytes) {
        QByteArray b = valid;
        b.replace(b.size() - fromEnd, bytes.size(), bytes);
        return b;
    };
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each case breaks one rule of the binary layout or of XML well-formedness: size fields that
    // are zero, too wide or past the data, references or lengths beyond the file, markers or key
    // types that are not allowed, NULs in keys, and self-reference.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"text", "hello, world, this is not a list"},
        {"magic only", "bplist00"},
        {"magic and zeros", QByteArray("bplist00") + QByteArray(40, '\0')},
        {"other version", QByteArray(valid).replace(6, 2, "01")},
        {"offset width 0", patched(26, QByteArray(1, '\0'))},
        {"reference width 0", patched(25, QByteArray(1, '\0'))},
        {"reference width 9", patched(25, "\x09")},
        {"object count huge", patched(24, test::bigEndian(~0ull, 8))},
        {"root past the objects", patched(16, test::bigEndian(2, 8))},
        {"table past the end", patched(8, test::bigEndian(1ull << 40, 8))},
        {"reference past the objects", binaryPlist({bplistContainer(0xa0, {1, 7}, 1), "\x09"}, 1)},
        {"array longer than the file", binaryPlist({bplistObject(0xa0, 1000, "\x01"), "\x09"}, 1)},
        {"string longer than the file", binaryPlist({bplistObject(0x50, 1u << 30, "abc")}, 1)},
        {"unknown marker", binaryPlist({bplistContainer(0xa0, {1}, 1), "\x70"}, 1)},
        {"bad real width", binaryPlist({bplistContainer(0xa0, {1}, 1), "\x21\0\0"}, 1)},
        {"key is not a string", binaryPlist({bplistContainer(0xd0, {1, 1}, 1), "\x10\x01"}, 1)},
        // libplist aborts on the first (an assertion) and cuts the second short.
        {"UTF-16 key holding U+0000",
         binaryPlist(
             {bplistContainer(0xd0, {1, 2}, 1), bplistObject(0x60, 1, QByteArray(2, '\0')), "\x09"},
             1)},
        {"ASCII key holding NUL",
         binaryPlist({bplistContainer(0xd0, {1, 2}, 1),
                      bplistObject(0x50, 3, QByteArray("a\0b", 3)), "\x09"},
                     1)},
        {"array holding itself", binaryPlist({bplistContainer(0xa0, {0}, 1)}, 1)},
        {"xml without root", xmlDocument("")},
        {"xml unclosed", xmlDocument("<array><string>x</string>")},
        {"xml mismatched", xmlDocument("<array></dict>")},
        {"xml unknown tag", xmlDocument("<colour>red</colour>")},
        {"xml bad integer", xmlDocument("<array><integer>1</string></array>")},
        {"xml bad base64", xmlDocument("<data>!!!</data")},
        {"xml bad entity", xmlDocument("<string>&bogus;</string>")},
        {"xml unterminated comment", xmlDocument("<!-- <array>")},
    };
    // Each must be refused, and always with a message.
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(PL::parse(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

TEST(platformPropertyList, DeepOrExplosiveDocumentsAreRefusedNotOverflowed) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Object i refers only to object i + 1, and the last is empty. Four-byte references let 100000
    // objects be addressed.
    auto chain = [](int n) {
        QList<QByteArray> objects;
        for (int i = 0; i + 1 < n; ++i) {
            objects.append(bplistContainer(0xa0, {quint64(i + 1)}, 4));
        }
        objects.append(bplistContainer(0xa0, {}, 4));
        return binaryPlist(objects, 4);
    };
    // Each array holds the next one twice: 2^22 elements once expanded, from 100 bytes;
    // libplist alone spends gigabytes on it (and is killed from about 28 levels).
    QList<QByteArray> doubling;
    // Array i refers to array i + 1 twice, and the last array refers to the "\x09" object appended
    // after the loop. Expanding the 22 levels gives 2^22 leaves, so parse must refuse it rather
    // than copy each shared array out.
    for (int i = 0; i < 22; ++i) {
        doubling.append(bplistContainer(0xa0, {quint64(i + 1), quint64(i + 1)}, 1));
    }
    doubling.append("\x09");
    // Both formats are covered by a deep chain and by shared or unclosed structures. The last XML
    // case hides every closing tag inside a comment, so the real depth is 50000.
    const Case cases[] = {
        {"binary, 100000 arrays deep", chain(100000)},
        {"binary, shared arrays", binaryPlist(doubling, 1)},
        {"xml, 100000 arrays deep", xmlDocument(QByteArray("<array>").repeated(100000) +
                                                QByteArray("</array>").repeated(100000))},
        {"xml, 1000000 dictionaries, unclosed",
         xmlDocument(QByteArray("<dict><key>k</key>").repeated(1000000))},
        {"xml, closing tags hidden in a comment",
         xmlDocument(QByteArray("<array><!-- </array> -->").repeated(50000))},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(PL::parse(c.bytes, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
    }
}

// --- limits and shared objects -------------------------------------------------------

// A container beyond the entry limit is refused while it is read, with its length: before
// its entries are read, so entries that could not be read at all do not change the answer.
TEST(platformPropertyList, ContainersBeyondTheEntryLimitAreRefusedWithTheirLength) {
    // Limits{3} sets the per-container bound, the first field, to 3, so a container of 4 is the
    // smallest refused.
    auto binary = [](const QVariant& v) { return *PL::serialize(v, Format::Binary); };
    auto xmlList = [](const QByteArray& entry, int n) {
        return xmlDocument("<array>" + entry.repeated(n) + "</array>");
    };
    auto dictionary = [](int n) {
        QVariantMap map;
        for (int i = 0; i < n; ++i) {
            map.insert(QStringLiteral("k%1").arg(i), QVariantList{});
        }
        return QVariant(map);
    };
    const QVariantList three{qint64{1}, qint64{2}, qint64{3}};
    const QVariantList four{qint64{1}, qint64{2}, qint64{3}, qint64{4}};
    struct Case {
        const char* name;
        QByteArray bytes;
        // refusedWith is the length Refusal must report, or nullopt when parse succeeds.
        // readableWithoutLimit says whether a default parse succeeds.
        std::optional<qint64> refusedWith;
        bool readableWithoutLimit;
    };
    // The two "5 unreadable entries" cases still report 5, although their entries would fail on
    // their own. That shows the length check comes before any entry is read. In the "inside" cases
    // the outer list is small and only the inner one is over the bound.
    const Case cases[] = {
        {"binary, 3 entries", binary(three), std::nullopt, true},
        {"binary, 4 entries", binary(four), 4, true},
        {"binary, 4 entries inside", binary(QVariantList{QVariant(three), QVariant(four)}), 4,
         true},
        {"binary, a dictionary of 3", binary(dictionary(3)), std::nullopt, true},
        {"binary, a dictionary of 4", binary(dictionary(4)), 4, true},
        {"binary, 5 unreadable entries",
         binaryPlist({bplistContainer(0xa0, {1, 1, 1, 1, 1}, 1), "\x70"}, 1), 5, false},
        {"xml, 3 entries", xmlList("<true/>", 3), std::nullopt, true},
        {"xml, 4 entries", xmlList("<true/>", 4), 4, true},
        {"xml, 4 entries inside",
         xmlDocument("<array><array>" + QByteArray("<string>x</string>").repeated(4) +
                     "</array><true/></array>"),
         4, true},
        {"xml, a dictionary of 3", *PL::serialize(dictionary(3), Format::Xml), std::nullopt, true},
        {"xml, a dictionary of 4", *PL::serialize(dictionary(4), Format::Xml), 4, true},
        {"xml, 5 unreadable entries", xmlList("<colour/>", 5), 5, false},
        {"xml, 5 entries, unclosed", xmlDocument("<array>" + QByteArray("<false/>").repeated(5)), 5,
         false},
    };
    for (const Case& c : cases) {
        PL::Refusal refusal;
        // With a Refusal given, parse fills entries and message on refusal, and leaves entries
        // empty and message empty on success.
        const std::optional<QVariant> parsed = PL::parse(c.bytes, PL::Limits{3}, &refusal);
        EXPECT_EQ(parsed.has_value(), !c.refusedWith) << c.name;
        EXPECT_EQ(refusal.entries, c.refusedWith) << c.name;
        EXPECT_EQ(refusal.message.isEmpty(), !c.refusedWith) << c.name;
        EXPECT_EQ(PL::parse(c.bytes).has_value(), c.readableWithoutLimit) << c.name;
    }
}

// A reader that bounds the whole document counts the entries of all its containers
// together: many containers each within the per-container bound are refused as a whole, with
// their total. A container that several references share counts once.
TEST(platformPropertyList, ADocumentBeyondItsBoundInAllIsRefusedWithItsTotal) {
    // The outer list holds count lists of each trues, so the document has count + count * each
    // entries in all. For example, lists(3, 2) gives 3 + 6 = 9.
    const auto lists = [](int count, int each) {
        QVariantList outer;
        for (int i = 0; i < count; ++i) {
            outer.append(QVariant(QVariantList(each, QVariant(true))));
        }
        return QVariant(outer);
    };
    const auto dictionaries = [](int count, int each) {
        QVariantMap outer;
        for (int i = 0; i < count; ++i) {
            QVariantMap inner;
            for (int k = 0; k < each; ++k) {
                inner.insert(QStringLiteral("k%1-%2").arg(i).arg(k), true);
            }
            outer.insert(QStringLiteral("d%1").arg(i), inner);
        }
        return QVariant(outer);
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        std::optional<qint64> refusedWith;
    };
    const auto xml = [](const QVariant& v) { return *PL::serialize(v, Format::Xml); };
    const auto binary = [](const QVariant& v) { return *PL::serialize(v, Format::Binary); };
    // Against a total of 6: 2 lists of 2 is 2 + 4 = 6 and passes, 3 lists of 2 is 9, and 2
    // dictionaries of 3 is 2 + 6 = 8. In the shared case the root's 3 references all point to one
    // list of 2, so the total is 3 + 2 = 5, not 3 + 6 = 9.
    const Case cases[] = {
        {"xml, 2 lists of 2", xml(lists(2, 2)), std::nullopt},
        {"xml, 3 lists of 2", xml(lists(3, 2)), 9},
        {"xml, 2 dictionaries of 2", xml(dictionaries(2, 2)), std::nullopt},
        {"xml, 2 dictionaries of 3", xml(dictionaries(2, 3)), 8},
        {"binary, 2 lists of 2", binary(lists(2, 2)), std::nullopt},
        {"binary, 2 dictionaries of 3", binary(dictionaries(2, 3)), 8},
        // The root's 3 entries and the shared list's 2.
        {"binary, one list of 2 met 3 times",
         binaryPlist(
             {bplistContainer(0xa0, {1, 1, 1}, 1), bplistContainer(0xa0, {2, 2}, 1), "\x09"}, 1),
         std::nullopt},
    };
    for (const Case& c : cases) {
        PL::Refusal refusal;
        const std::optional<QVariant> parsed =
            PL::parse(c.bytes, PL::Limits{.maxEntries = 3, .maxTotalEntries = 6}, &refusal);
        EXPECT_EQ(parsed.has_value(), !c.refusedWith) << c.name;
        EXPECT_EQ(refusal.entries, c.refusedWith) << c.name;
        if (c.refusedWith) {
            // The message names the bound in all, so it can be told apart from the per-container
            // refusal.
            EXPECT_TRUE(refusal.message.contains(QStringLiteral("in all")))
                << c.name << ": " << refusal.message.toStdString();
        }
        // Without a bound in all, each container alone is within its own.
        EXPECT_TRUE(PL::parse(c.bytes, PL::Limits{3}, nullptr).has_value()) << c.name;
    }
}

// Without limits of the caller's own, a document with a container beyond the default is
// refused before libplist reads it (its reader looks every key up before adding it: a
// million keys took it half a minute); one at the default is read.
TEST(platformPropertyList, ContainersBeyondTheDefaultLimitAreRefusedUnread) {
    // Builds a dict of count keys k0, k1 and so on, each mapped to true. The reserve of 40 bytes
    // per key is a size estimate that avoids reallocating while a large document is built.
    const auto keys = [](qint64 count) {
        QByteArray text = "<dict>";
        text.reserve(static_cast<qsizetype>(count) * 40);
        for (qint64 i = 0; i < count; ++i) {
            text += "<key>k" + QByteArray::number(i) + "</key><true/>";
        }
        return xmlDocument(text + "</dict>");
    };
    // A document at exactly this count must be read in full, and one key more must be refused.
    const auto limit = static_cast<qint64>(kit::kPropertyListMaxEntries);
    QString error;
    const std::optional<QVariant> atLimit = PL::parse(keys(limit), &error);
    ASSERT_TRUE(atLimit.has_value()) << error.toStdString();
    EXPECT_EQ(atLimit->toMap().size(), limit);
    PL::Refusal refusal;
    // Limits{} means the default bounds, so the Refusal reports the full key count limit + 1.
    EXPECT_FALSE(PL::parse(keys(limit + 1), PL::Limits{}, &refusal).has_value());
    EXPECT_EQ(refusal.entries, limit + 1);
    // The binary form of a list of limit + 1 entries is refused too, without a Refusal being asked
    // for.
    const QByteArray binary =
        *PL::serialize(QVariantList(limit + 1, QVariant(true)), Format::Binary);
    EXPECT_FALSE(PL::parse(binary).has_value());
}

// Objects that several references lead to are read once and shared, yet the bounds hold
// wherever they are met: nesting is counted from the deepest place, and a cycle through a
// shared object or a shared string used as a key with a NUL is refused.
TEST(platformPropertyList, SharedObjectsKeepTheBoundsWhereverTheyAreMet) {
    // The root holds C0 and D0: C0..C249 a chain of 250 arrays, D0..D(n-1) a chain of n
    // arrays whose last holds C0 again, 1 + n + 250 arrays deep there.
    auto chainMetAgain = [](int n) {
        // Object 0 is the root, C0..C249 are objects 1..250, and D0 is object 251. Two-byte
        // references are needed because the indices pass 255.
        constexpr int kChain = 250;
        const quint64 c0 = 1;
        const quint64 d0 = c0 + kChain;
        QList<QByteArray> objects{bplistContainer(0xa0, {c0, d0}, 2)};
        for (int i = 0; i < kChain; ++i) {
            objects.append(i + 1 < kChain ? bplistContainer(0xa0, {c0 + i + 1}, 2)
                                          : bplistContainer(0xa0, {}, 2));
        }
        for (int i = 0; i < n; ++i) {
            // Each D refers to the next, and the last refers back to C0. So C0 is met near the top
            // through the root and again much deeper through the D chain.
            objects.append(bplistContainer(0xa0, {i + 1 < n ? d0 + i + 1 : c0}, 2));
        }
        return binaryPlist(objects, 2);
    };
    const QVariant shared(QStringLiteral("shared"));
    const QVariant pair(QVariantList{shared, shared});
    struct Case {
        const char* name;
        QByteArray bytes;
        bool readable;
        QVariant expected;  // when readable and not invalid
    };
    // The deep chain is 1 + n + 250 arrays deep where C0 is met again. n = 5 gives 256 and is
    // read, while n = 6 gives 257 and is refused. The diamond reads its shared list and string out
    // at every place they are met. Reusing the string "k" as a key works, but reusing "a\0b" as a
    // key is refused.
    const Case cases[] = {
        {"a chain met again 256 deep", chainMetAgain(5), true, {}},
        {"a chain met again 257 deep", chainMetAgain(6), false, {}},
        {"a diamond",
         binaryPlist({bplistContainer(0xa0, {1, 1}, 1), bplistContainer(0xa0, {2, 2}, 1),
                      bplistObject(0x50, 6, "shared")},
                     1),
         true, QVariant(QVariantList{pair, pair})},
        {"a cycle through two arrays",
         binaryPlist({bplistContainer(0xa0, {1, 2}, 1), bplistContainer(0xa0, {2}, 1),
                      bplistContainer(0xa0, {1}, 1)},
                     1),
         false,
         {}},
        {"a value used as a key",
         binaryPlist({bplistContainer(0xa0, {1, 2}, 1), bplistObject(0x50, 1, "k"),
                      bplistContainer(0xd0, {1, 3}, 1), "\x09"},
                     1),
         true,
         QVariant(QVariantList{QStringLiteral("k"), QVariantMap{{QStringLiteral("k"), true}}})},
        {"a value with NUL used as a key",
         binaryPlist(
             {bplistContainer(0xa0, {1, 2}, 1), bplistObject(0x50, 3, QByteArray("a\0b", 3)),
              bplistContainer(0xd0, {1, 3}, 1), "\x09"},
             1),
         false,
         {}},
    };
    for (const Case& c : cases) {
        QString error;
        const std::optional<QVariant> parsed = PL::parse(c.bytes, &error);
        EXPECT_EQ(parsed.has_value(), c.readable) << c.name << ": " << error.toStdString();
        // A readable document leaves the error empty, and a refused one always fills it.
        EXPECT_EQ(error.isEmpty(), c.readable) << c.name;
        if (parsed && c.expected.isValid()) {
            EXPECT_EQ(*parsed, c.expected) << c.name;
        }
    }
}

TEST(platformPropertyList, RandomBytesNeverCrash) {
    // A fixed seed keeps the 4000 inputs the same from run to run.
    std::mt19937 rng(7);
    for (int i = 0; i < 4000; ++i) {
        QByteArray bytes;
        // Each input has 0 to 159 random bytes. Every third one starts with the binary magic and
        // the next starts with an open plist and array, so both readers get past their first
        // check.
        const int length = static_cast<int>(rng() % 160);
        for (int k = 0; k < length; ++k) {
            bytes.append(static_cast<char>(rng() & 0xff));
        }
        switch (i % 3) {
            case 0:
                bytes.prepend("bplist00");
                break;
            case 1:
                bytes.prepend("<plist><array>");
                break;
            default:
                break;
        }
        const std::optional<QVariant> parsed = PL::parse(bytes);
        // Random input may parse, and when it does the result must be a valid value.
        if (parsed) {
            EXPECT_TRUE(parsed->isValid());
        }
    }
}

}  // namespace
