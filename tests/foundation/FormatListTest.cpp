/*
 * Tests the lists of time and date patterns: loading from the user copy, then the system copy,
 * then the built-in list, with unreadable user copies kept aside; translation between indices and
 * patterns; rendering entries as the pop-up shows them; and writing changes only to the user copy.
 * It also tests composing patterns from tokens and typed text. The fixture gives each test its own
 * sandboxed user folder, a temporary system folder named by TALVOR_SYSTEM_DATA_DIR, and en_US as
 * ICU's default locale, restored on teardown. Composed date patterns join their pieces with "$*&".
 */
#include "foundation/FormatComposer.h"
#include "foundation/FormatList.h"
#include "platform/BoundedFile.h"
#include "platform/Paths.h"
#include "support/KeptAsideCapture.h"
#include "support/QtPrinters.h"
#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unicode/locid.h>

#include <gtest/gtest.h>

namespace talvor {
namespace {

using Kind = FormatList::Kind;

// Wraps a body in the XML header and plist root element so the result reads as a property-list
// file.
QByteArray plistOf(const QByteArray& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body +
           "\n</plist>\n";
}

// Entries are HTML-escaped so a pattern holding < or & cannot break the XML around it.
QByteArray arrayOf(const QStringList& entries) {
    QByteArray body = "<array>";
    for (const QString& e : entries) {
        body += "<string>" + e.toHtmlEscaped().toUtf8() + "</string>";
    }
    return plistOf(body + "</array>");
}

// Missing parent folders are made first; true only when the file opened and every byte was
// written.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A missing or unreadable file reads as an empty byte array.
QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A user data folder and a system-wide folder of their own, English dates in UTC.
class FormatListFixture : public ::testing::Test {
  protected:
    // ICU's default locale becomes en_US so month names, weekday names and AM/PM render in English
    // whatever the machine's locale; the destructor puts back the locale saved in previousLocale.
    FormatListFixture() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    ~FormatListFixture() override {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(previousLocale, status);
    }
    static Date at(const char* iso) {
        return Date::fromQDateTime(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate));
    }

    // Members are initialised before the constructor body runs, so this captures the default
    // locale before it is changed to en_US.
    icu::Locale previousLocale = icu::Locale::getDefault();
    test::XdgSandbox sandbox;
    QTemporaryDir systemDir;
    // Declared after systemDir, so the folder exists before the variable names it; members are
    // destroyed in reverse order, so the variable is reset before the folder is removed.
    test::ScopedEnvVar system{"TALVOR_SYSTEM_DATA_DIR", systemDir.path()};
    const QTimeZone utc = QTimeZone::utc();
};

using foundationFormatList = FormatListFixture;

TEST_F(foundationFormatList, ReadsTheUserCopyThenTheSystemOneThenTheBuiltInList) {
    const QStringList user = {QStringLiteral("HH:mm"), QStringLiteral("h a")};
    const QStringList shared = {QStringLiteral("hh:mm:ss a"), QStringLiteral("-----")};
    struct Case {
        const char* name;
        std::optional<QByteArray> userFile;
        std::optional<QByteArray> systemFile;
        QStringList expected;
        enum { User, System, BuiltIn } from;
        bool keptAside = false;  // a user copy that cannot be read: kept, and told
    };
    // A user copy that parses but is empty, or is larger than kSmallFileCap, falls through to the
    // system copy without being kept aside; a copy that fails to parse, is not an array, or holds
    // a non-string is kept aside once. In the binary-noise case both files fail and only the user
    // copy is kept aside.
    const Case cases[] = {
        {"user copy first", arrayOf(user), arrayOf(shared), user, Case::User},
        {"no user copy", std::nullopt, arrayOf(shared), shared, Case::System},
        {"corrupt user copy", QByteArray("<plist><array><string>", 22), arrayOf(shared), shared,
         Case::System, true},
        {"user copy not an array", plistOf("<dict><key>a</key><string>HH:mm</string></dict>"),
         arrayOf(shared), shared, Case::System, true},
        {"user copy with a number",
         plistOf("<array><string>HH:mm</string><integer>3</integer></array>"), arrayOf(shared),
         shared, Case::System, true},
        {"empty user copy", arrayOf({}), arrayOf(shared), shared, Case::System},
        // Refused, not damaged: the reader says so, and the file is left where it is.
        {"user copy too large to read", QByteArray(platform::kSmallFileCap + 1, ' '),
         arrayOf(shared), shared, Case::System},
        {"binary noise everywhere", QByteArray("\x00\x01\xff", 3), QByteArray("bplist00\x01", 9),
         FormatList::builtIn(Kind::Time), Case::BuiltIn, true},
        {"nothing at all", std::nullopt, std::nullopt, FormatList::builtIn(Kind::Time),
         Case::BuiltIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both copies are deleted before each case so files from the previous case cannot decide
        // this one.
        QFile::remove(FormatList::userPath(Kind::Time));
        QFile::remove(FormatList::systemPath(Kind::Time));
        if (c.userFile) {
            ASSERT_TRUE(writeBytes(FormatList::userPath(Kind::Time), *c.userFile));
        }
        if (c.systemFile) {
            ASSERT_TRUE(writeBytes(FormatList::systemPath(Kind::Time), *c.systemFile));
        }
        // The capture is created just before load so it records only what this load kept aside.
        const test::KeptAsideCapture kept;
        FormatList list = FormatList::load(Kind::Time);
        EXPECT_EQ(list.entries(), c.expected);
        // Indexed by the case's enum value: User 0, System 1, BuiltIn 2, and a list from the
        // built-in source reports an empty path.
        const QString source[] = {FormatList::userPath(Kind::Time),
                                  FormatList::systemPath(Kind::Time), QString()};
        EXPECT_EQ(list.source(), source[c.from]);
        ASSERT_EQ(kept.told().size(), c.keptAside ? 1u : 0u);
        if (c.keptAside) {
            // The user's list survives the next change, which writes a new one.
            QFile copy(kept.told().front().second);
            ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
            EXPECT_EQ(copy.readAll(), *c.userFile);
            // add writes a new user copy; the kept-aside file must still exist after that write.
            EXPECT_TRUE(list.add(QStringLiteral("H:mm")));
            EXPECT_TRUE(QFileInfo::exists(kept.told().front().second));
        }
        // Kept-aside copies matching "*.corrupt-*" are deleted so they do not pile up in the data
        // folder across cases.
        QDir data(platform::Paths::dataDir());
        for (const QString& aside : data.entryList({QStringLiteral("*.corrupt-*")})) {
            data.remove(aside);
        }
    }
}

TEST_F(foundationFormatList, AFolderInPlaceOfTheFileCountsAsMissing) {
    // A folder at the user path reads as nullopt; with the fixture's empty system folder, load
    // then falls through to the built-in list.
    ASSERT_TRUE(QDir().mkpath(FormatList::userPath(Kind::Date)));
    EXPECT_EQ(FormatList::readFile(FormatList::userPath(Kind::Date)), std::nullopt);
    EXPECT_EQ(FormatList::load(Kind::Date).entries(), FormatList::builtIn(Kind::Date));
}

TEST_F(foundationFormatList, TheShippedFilesHoldTheBuiltInLists) {
    for (Kind kind : {Kind::Time, Kind::Date}) {
        // The resource files shipped with the sources must parse to exactly the built-in lists, so
        // the two cannot drift apart.
        const QString shipped =
            QStringLiteral(TALVOR_SOURCE_RESOURCES "/") + FormatList::fileName(kind);
        EXPECT_EQ(FormatList::readFile(shipped), FormatList::builtIn(kind))
            << shipped.toStdString();
        // The defaults of the settings are in their lists.
        EXPECT_TRUE(FormatList::builtIn(kind).contains(
            kind == Kind::Time ? QStringLiteral("hh:mm:ss a") : QStringLiteral("EEE dd MMM")));
    }
}

TEST_F(foundationFormatList, IndexToPatternAndPatternToIndex) {
    const QStringList list = {QStringLiteral("HH:mm"), QStringLiteral("-----"),
                              QStringLiteral("h:mm a")};
    struct Translate {
        int index;
        QStringList list;
        QString expected;
    };
    const QString fallback = QStringLiteral("hh:mm:ss a");
    // An index inside the list returns that entry, separators included; an index at or past the
    // end returns the first entry; a negative index or an empty list returns the fallback.
    for (const Translate& c : std::initializer_list<Translate>{
             {0, list, QStringLiteral("HH:mm")},
             {2, list, QStringLiteral("h:mm a")},
             {1, list, QStringLiteral("-----")},
             {3, list, QStringLiteral("HH:mm")},  // one past the end: the first entry
             {99, list, QStringLiteral("HH:mm")},
             {-1, list, fallback},
             {0, {}, fallback},  // an emptied list never reads out of range
         }) {
        EXPECT_EQ(FormatList::translateDateFormatStr(c.index, c.list, fallback), c.expected)
            << c.index;
    }
    struct Select {
        QString pattern;
        QStringList list;
        std::optional<int> expected;
    };
    // The first match wins, so "HH:mm" at positions 0 and 3 gives 0; an unknown or empty pattern
    // gives the last index, 2 here; an empty list gives nullopt.
    for (const Select& c : std::initializer_list<Select>{
             {QStringLiteral("h:mm a"), list, 2},
             {QStringLiteral("HH:mm"), list + QStringList{QStringLiteral("HH:mm")}, 0},
             {QStringLiteral("yyyy"), list, 2},  // not in the list: the last item
             {QString(), list, 2},
             {QStringLiteral("HH:mm"), {}, std::nullopt},
         }) {
        EXPECT_EQ(FormatList::indexOfPattern(c.list, c.pattern), c.expected)
            << c.pattern.toStdString();
    }
    // From index 1 the search moves forward past "-" and "--" to "b" at 3, although "a" at 0 is
    // closer; a pattern at the start index is kept; with nothing after, {"a", "-"} from 1 falls
    // back to 0; a list of separators only gives nullopt.
    const QStringList separators = {QStringLiteral("a"), QStringLiteral("-"), QStringLiteral("--"),
                                    QStringLiteral("b")};
    EXPECT_EQ(FormatList::nearestPattern(separators, 1), 3);
    EXPECT_EQ(FormatList::nearestPattern(separators, 0), 0);
    EXPECT_EQ(FormatList::nearestPattern({QStringLiteral("a"), QStringLiteral("-")}, 1), 0);
    EXPECT_EQ(FormatList::nearestPattern({QStringLiteral("-")}, 0), std::nullopt);
}

TEST_F(foundationFormatList, EntriesRenderAsThePopUpShowsThem) {
    const Date now = at("2026-05-15T15:04:05Z");  // a Friday
    struct Case {
        Kind kind;
        QString entry;
        QString expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {Kind::Time, QStringLiteral("HH:mm"), QStringLiteral("15:04")},
             {Kind::Time, QStringLiteral("-----"), QStringLiteral("-----")},
             {Kind::Time, QStringLiteral("h 'PM.'"), QStringLiteral("3 p.m.")},
             // The time list formats a composite whole.
             {Kind::Time, QStringLiteral("d$*&"), QStringLiteral("15$*&")},
             {Kind::Date, QStringLiteral("EEEE$*&, $*&d$*&"), QStringLiteral("Friday, 15")},
             {Kind::Date, QStringLiteral("EEE dd MMM"), QStringLiteral("Fri 15 May")},
             // A piece outside the recognised patterns is literal, even with pattern letters.
             {Kind::Date, QStringLiteral("Week $*&w$*&"), QStringLiteral("Week 20")},
             {Kind::Date, QStringLiteral("dd MMM$*&"), QStringLiteral("dd MMM")},
             {Kind::Date, QStringLiteral("----- $*&"), QStringLiteral("----- $*&")},
         }) {
        // Every entry is rendered at the same fixed Friday in UTC, so the expected texts are
        // exact.
        EXPECT_EQ(renderFormatEntry(c.kind, c.entry, now, utc), c.expected)
            << c.entry.toStdString();
    }
    EXPECT_EQ(formatArr().size(), 31);
}

TEST_F(foundationFormatList, ChangesAreWrittenToTheUserCopyOnly) {
    const QStringList shared = {QStringLiteral("HH:mm"), QStringLiteral("-----"),
                                QStringLiteral("h:mm a")};
    // The system copy is written and its folder then made read-only for the owner, so any write
    // into it would fail; the permissions are restored at the end so the temporary folder can be
    // deleted.
    ASSERT_TRUE(writeBytes(FormatList::systemPath(Kind::Time), arrayOf(shared)));
    const QByteArray systemBytes = readBytes(FormatList::systemPath(Kind::Time));
    QFile::setPermissions(systemDir.path(), QFile::ReadOwner | QFile::ExeOwner);

    FormatList list = FormatList::load(Kind::Time);
    // The first change writes the whole list plus the new entry to the user copy, so the source
    // switches from the system path to the user path.
    ASSERT_TRUE(list.add(QStringLiteral("k:mm")));
    EXPECT_EQ(list.entries(), shared + QStringList{QStringLiteral("k:mm")});
    EXPECT_EQ(list.source(), FormatList::userPath(Kind::Time));
    // Loading afresh after remove shows the removal reached the user copy on disk, while the
    // system copy's bytes stay as they were.
    ASSERT_TRUE(list.remove(0));
    EXPECT_EQ(
        FormatList::load(Kind::Time).entries(),
        (QStringList{QStringLiteral("-----"), QStringLiteral("h:mm a"), QStringLiteral("k:mm")}));
    EXPECT_EQ(readBytes(FormatList::systemPath(Kind::Time)), systemBytes);
    QFile::setPermissions(systemDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(foundationFormatList, AFailedWriteKeepsTheOldList) {
    FormatList list = FormatList::load(Kind::Date);
    const QStringList before = list.entries();
    // A file where the data folder should be: nothing can be written below it.
    QDir(platform::Paths::dataDir()).removeRecursively();
    ASSERT_TRUE(writeBytes(platform::Paths::dataDir(), "not a folder"));
    QString why;
    EXPECT_FALSE(list.add(QStringLiteral("yyyy$*&"), &why));
    EXPECT_FALSE(why.isEmpty());
    // A failed remove also leaves the entries unchanged; the source stays empty because, with no
    // files, the list came from the built-in source.
    EXPECT_FALSE(list.remove(0));
    EXPECT_EQ(list.entries(), before);
    EXPECT_EQ(list.source(), QString());
}

// The list starts as a pattern, a separator and a pattern, so removals can be checked down to one
// remaining pattern.
TEST_F(foundationFormatList, RemovingNeverEmptiesTheListOfPatterns) {
    ASSERT_TRUE(writeBytes(
        FormatList::userPath(Kind::Time),
        arrayOf({QStringLiteral("HH:mm"), QStringLiteral("-----"), QStringLiteral("h a")})));
    FormatList list = FormatList::load(Kind::Time);
    // Indices past the end or negative are refused without changing anything.
    EXPECT_FALSE(list.remove(3));
    EXPECT_FALSE(list.remove(-1));
    EXPECT_TRUE(list.remove(2));  // the last entry
    EXPECT_TRUE(list.remove(1));  // a separator may go
    QString why;
    EXPECT_FALSE(list.remove(0, &why)) << "the last pattern stays";
    EXPECT_EQ(list.entries(), QStringList{QStringLiteral("HH:mm")});
    // Adding "---" or an empty string is refused; the reload below shows the refused calls left
    // the stored list at "HH:mm".
    EXPECT_FALSE(list.add(QStringLiteral("---")));
    EXPECT_FALSE(list.add(QString()));
    EXPECT_EQ(FormatList::load(Kind::Time).entries(), QStringList{QStringLiteral("HH:mm")});
}

// Composing: each token keeps the pattern it was made with, whatever it shows.
class foundationFormatComposer : public FormatListFixture {
  protected:
    static TokenString token(const QString& shows, const QString& pattern) {
        return TokenString{shows, 0, 1, pattern};
    }
};

TEST_F(foundationFormatComposer, TimeTokensComposeObjectByObject) {
    struct Case {
        const char* name;
        QList<FormatObject> objects;
        QString expected;
    };
    // The composed pattern comes from each token's pattern, never from its shown text, so
    // identical or overlapping samples cannot be confused; in typed text letters are kept as
    // pattern letters while commas and quotes are dropped.
    const Case cases[] = {
        {"hour, typed colon, minute",
         {token("3", "h"), QStringLiteral(":"), token("5", "m")},
         QStringLiteral("h:m")},
        // At 03:03 the hour and the minute both show "3".
        {"same shown text",
         {token("3", "h"), QStringLiteral(":"), token("3", "mm")},
         QStringLiteral("h:mm")},
        // A zone "GMT+1" and an hour "1": no text of one token reaches into another.
        {"overlapping samples",
         {token("GMT+1", "z"), QStringLiteral(" "), token("1", "h")},
         QStringLiteral("z h")},
        {"typed letters act as letters; commas and quotes go",
         {token("3", "h"), QStringLiteral(" a,'")},
         QStringLiteral("h a")},
        {"a token of no pattern adds nothing",
         {token("?", ""), token("3", "h")},
         QStringLiteral("h")},
        {"nothing", {}, QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(composeTimePattern(c.objects), c.expected) << c.name;
    }
    // At 03:03:07 "h:mm" previews as "3:03" and "h a" as "3 AM"; the quoted percent in "'%'h" does
    // not appear in the preview.
    const Date now = at("2026-05-15T03:03:07Z");
    EXPECT_EQ(previewTimePattern(QStringLiteral("h:mm"), now, utc), QStringLiteral("3:03"));
    EXPECT_EQ(previewTimePattern(QStringLiteral("h a"), now, utc), QStringLiteral("3 AM"));
    EXPECT_EQ(previewTimePattern(QStringLiteral("'%'h"), now, utc), QStringLiteral("3"));
}

TEST_F(foundationFormatComposer, DateTokensComposeIntoPiecesAndPreview) {
    const Date now = at("2026-05-15T12:00:00Z");  // Friday 15 May 2026
    struct Case {
        const char* name;
        QList<FormatObject> objects;
        QString composed;
        QString preview;
    };
    // Each token's pattern and each typed run becomes one piece followed by "$*&"; the preview
    // renders recognised patterns and keeps other pieces as text, so the typed "[ " previews as
    // "[" with its trailing blank gone.
    const Case cases[] = {
        {"weekday, comma and blank, year",
         {token("Friday", "EEEE"), QStringLiteral(", "), token("2026", "yyyy")},
         QStringLiteral("EEEE$*&, $*&yyyy$*&"),
         QStringLiteral("Friday, 2026")},
        {"typed text equal to a pattern is rendered",
         {QStringLiteral("MMM")},
         QStringLiteral("MMM$*&"),
         QStringLiteral("May")},
        {"a token of no pattern adds nothing",
         {token("x", ""), QStringLiteral("[ ")},
         QStringLiteral("[ $*&"),
         QStringLiteral("[")},
        // In May "May" is the sample of both "MMMM" and "MMM": the token keeps "MMMM".
        {"same shown text",
         {token("May", "MMMM"), QStringLiteral(" "), token("15", "d")},
         QStringLiteral("MMMM$*& $*&d$*&"),
         QStringLiteral("May 15")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(composeDatePattern(c.objects), c.composed);
        EXPECT_EQ(previewDatePattern(c.composed, now, utc), c.preview);
    }
}

TEST_F(foundationFormatComposer, SourcesShowTheirSamplesAndOfferTheirAlternatives) {
    // At 03:03:07 in October there are six time sources and ten date sources; the hour source
    // offers eight alternatives, the second titled "01-12" with pattern "hh"; the third source's
    // token for "3" carries pattern "m" and MenuType 9.
    const Date now = at("2026-10-15T03:03:07Z");
    const std::vector<FormatTokenSource> time = timeTokenSources(now, utc);
    ASSERT_EQ(time.size(), 6u);
    EXPECT_EQ(time[0].id, QStringLiteral("hour"));
    EXPECT_EQ(time[0].alternatives.size(), 8u);
    EXPECT_EQ(time[0].alternatives[1].title, QStringLiteral("01-12"));
    EXPECT_EQ(time[0].alternatives[1].pattern, QStringLiteral("hh"));
    EXPECT_EQ(time[1].token(QStringLiteral("AM")).hasMenu, 0);
    EXPECT_EQ(time[2].token(QStringLiteral("3")).pattern, QStringLiteral("m"));
    EXPECT_EQ(time[2].token(QStringLiteral("3")).MenuType, 9);
    const std::vector<FormatTokenSource> date = dateTokenSources(now, utc);
    ASSERT_EQ(date.size(), 10u);
    // October: "M" and "MM" both show "10", and keep apart.
    const auto& month = date[2].alternatives;
    EXPECT_EQ(month[3].title, month[4].title);
    EXPECT_NE(month[3].pattern, month[4].pattern);
    EXPECT_EQ(date[5].menuType, -1);
}

}  // namespace
}  // namespace talvor
