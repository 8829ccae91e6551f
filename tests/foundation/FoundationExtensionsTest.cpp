/*
 * Tests a set of small foundation helpers by building real inputs, calling the helper and checking
 * both its result and what it logged or beeped. The helpers covered are unique file names from a
 * clock, URL ordering, plural and ordinal text, string tables read from property-list files,
 * plugin discovery, calendar menus, dictionary loading from file URLs, and running external
 * commands. Most tests work inside a QTemporaryDir, so files they create vanish with it.
 * test::LogCapture counts log lines only from its construction onward, so where it is made decides
 * which calls are counted.
 */
#include "foundation/DictionaryExtras.h"
#include "foundation/FileManagerExtras.h"
#include "foundation/LoadVCAL.h"
#include "foundation/NumberOrdinals.h"
#include "foundation/Plural.h"
#include "foundation/StringsBundle.h"
#include "foundation/TalvorPlugin.h"
#include "foundation/TalvorRunCommand.h"
#include "foundation/TalvorURL.h"
#include "platform/FileNames.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "platform/PropertyList.h"
#include "support/ByteNamed.h"
#include "support/FakeClock.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace talvor {
namespace {

// Creates an empty or filled file at path, making missing parent folders first because QFile::open
// does not create them. ASSERT_TRUE inside a void helper ends only this helper on failure, not the
// calling test.
void writeFile(const QString& path, const QByteArray& content = {}) {
    // Making the parent folder lets one call write nested paths such as "user/Fennel
    // Workshop/Widgets/u.plugin".
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // WriteOnly creates or truncates the file. With the default empty content, the file has zero
    // length, which is enough where only its name matters.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(content);
}

// A candidate name is the clock's whole seconds followed by a counter digit string. At 1234.7 the
// candidates are 12340, 12341, 12342 and so on, and the first that does not exist is returned.
TEST(foundationUniqueFile, SkipsTakenNamesInOrderAndClaimsTheOneItGives) {
    QTemporaryDir dir;
    // The fraction .7 is dropped rather than rounded, so every name starts with 1234.
    const test::FakeClock clock(Date::fromReference(1234.7));
    writeFile(dir.filePath("12340.ics"));
    writeFile(dir.filePath("12341.ics"));
    EXPECT_EQ(FileManagerExtras::uniqueFileInDirectory(dir.path(), "ics", clock),
              dir.filePath("12342.ics"));
    // The helper creates the file it returns, so a second call sees 12342 as taken and moves on to
    // 12343.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("12342.ics")));
    // The name given is taken, so the next caller gets another.
    EXPECT_EQ(FileManagerExtras::uniqueFileInDirectory(dir.path(), "ics", clock),
              dir.filePath("12343.ics"));
}

// The counter runs from 0 to 99, giving 100 candidates per second value. With 500 through 5099 all
// present, nothing is left to try.
TEST(foundationUniqueFile, NoNameWhenAllHundredAreTakenOrTheFolderIsMissing) {
    QTemporaryDir dir;
    const test::FakeClock clock(Date::fromReference(50));
    // These files fill every counter from 0 to 99 for time 50, named "500.txt" up to "5099.txt".
    for (int i = 0; i < 100; ++i) {
        writeFile(dir.filePath(QStringLiteral("50%1.txt").arg(i)));
    }
    EXPECT_EQ(FileManagerExtras::uniqueFileInDirectory(dir.path(), "txt", clock), std::nullopt);

    // Capture starts here, so the full-folder call above is not counted. The missing folder must
    // produce exactly one log line.
    test::LogCapture logs;
    EXPECT_EQ(FileManagerExtras::uniqueFileInDirectory(dir.filePath("missing"), "txt", clock),
              std::nullopt);
    EXPECT_EQ(logs.lines().size(), 1);
}

TEST(foundationTalvorURL, OrdersByTheFullText) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    const Case cases[] = {
        {"file:///a/b.ics", "file:///a/b.ics", 0},
        {"file:///a/a.ics", "file:///a/b.ics", -1},
        {"https://b.example/", "file:///z", 1},
        {"https://example.com/x", "https://example.com/x?q=1", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TalvorURL::compare(QUrl(c.a), QUrl(c.b)), c.result) << c.a << " " << c.b;
        // Swapping the arguments must negate the result, which checks that the ordering is
        // antisymmetric.
        EXPECT_EQ(TalvorURL::compare(QUrl(c.b), QUrl(c.a)), -c.result) << c.a << " " << c.b;
    }
}

// One and minus one take the singular; zero and every other count the plural.
TEST(foundationPlural, OneIsSingularEveryOtherCountPlural) {
    struct Case {
        std::int64_t count;
        const char* singular;
        const char* plural;  // empty: the singular with an "s"
        const char* counted;
    };
    const Case cases[] = {
        {0, "millisecond", "", "0 milliseconds"},
        {1, "minute", "", "1 minute"},
        {2, "minute", "", "2 minutes"},
        {-1, "day", "", "-1 day"},
        {-2, "day", "", "-2 days"},
        {11, "Hour", "", "11 Hours"},
        {1, "Day", "Days", "1 Day"},
        {1, "entry", "entries", "1 entry"},
        {3, "entry", "entries", "3 entries"},
        {INT64_MIN, "week", "", "-9223372036854775808 weeks"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.counted);
        const QString singular = QString::fromUtf8(c.singular);
        const QString plural = QString::fromUtf8(c.plural);
        EXPECT_EQ(Plural::counted(c.count, singular, plural), QString::fromUtf8(c.counted));
        // form returns only the word, so it must be the tail of the counted text, for example
        // "entries" in "3 entries".
        EXPECT_TRUE(QString::fromUtf8(c.counted).endsWith(Plural::form(c.count, singular, plural)));
    }
}

// %d, %ld and %i become the number and %% becomes a single %. Any other conversion, or a lone
// trailing %, stays as literal text, so no other argument is ever read.
TEST(foundationNumberOrdinals, OnlyDecimalConversionsAreReplacedByTheNumber) {
    struct Case {
        const char* format;
        std::int64_t n;
        const char* result;
    };
    const Case cases[] = {
        {"%dst", 1, "1st"},
        {"%ldnd", 22, "22nd"},
        {"%ith", -4, "-4th"},
        {"%d%%", 5, "5%"},
        // Conversions that would read other arguments, or none, stay as text.
        {"%@ %s %n %x %", 7, "%@ %s %n %x %"},
        {"%d %d", INT64_MIN, "-9223372036854775808 -9223372036854775808"},
        {"no number", 3, "no number"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(substituteNumber(QString::fromUtf8(c.format), c.n), QString::fromUtf8(c.result))
            << c.format;
    }
}

// Lookup tries the exact number as a key, then "ends in" with the last digit and keeping the sign,
// then "default". For -13 there is no "-13" key, so "ends in -3" gives "minus %drd", which yields
// "minus -13rd". For 11 the exact key wins over "ends in 1".
TEST(foundationNumberOrdinals, FormatComesFromTheNumberThenItsLastDigitThenTheDefault) {
    StringsBundle bundle;
    const QString table = QStringLiteral("Ordinals");
    // Key "5" holds conversions other than %d; only %d is replaced, shown by the expected text "%@
    // %s 5".
    bundle.setTable(table, {{"1", "%dst"},
                            {"11", "%dth"},
                            {"ends in 1", "%dst"},
                            {"ends in 3", "%drd"},
                            {"ends in -3", "minus %drd"},
                            {"default", "%dth"},
                            {"5", "%@ %s %d"}});
    struct Case {
        std::int64_t n;
        const char* format;
        const char* text;
    };
    const Case cases[] = {
        {1, "%dst", "1st"},
        {11, "%dth", "11th"},
        {21, "%dst", "21st"},
        {13, "%drd", "13rd"},  // no key for 13: the last digit's text
        {-13, "minus %drd", "minus -13rd"},
        {4, "%dth", "4th"},
        {5, "%@ %s %d", "%@ %s 5"},
        {INT64_MAX, "%dth", "9223372036854775807th"},
        {INT64_MIN, "%dth", "-9223372036854775808th"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // INT64_MAX ends in 7 and INT64_MIN in -8. Neither has an "ends in" key, so both fall to
        // "default".
        EXPECT_EQ(numberStringFormat(c.n, table, bundle), QString::fromUtf8(c.format));
        EXPECT_EQ(numberString(c.n, table, bundle), QString::fromUtf8(c.text));
    }
    // numLoc puts the number into the key before looking it up: "ends in 3" is found, while "ends
    // in 7" is absent and gives nullopt.
    EXPECT_EQ(numLoc(bundle, "ends in %d", 3, table), QStringLiteral("%drd"));
    EXPECT_EQ(numLoc(bundle, "ends in %d", 7, table), std::nullopt);
    // A table with no text at all gives the bare number.
    EXPECT_EQ(numberStringFormat(8, "Missing", bundle), std::nullopt);
    EXPECT_EQ(numberString(8, "Missing", bundle), QStringLiteral("8"));
}

// The bundle reads "<table>.strings" from its folder. A non-string value such as the number 3
// gives nullopt, as does a table with no file.
TEST(foundationStringsBundle, ReadsTablesFromPropertyListFilesOnce) {
    QTemporaryDir dir;
    const QVariantMap strings{{"default", "%dth"}, {"number", 3}};
    writeFile(dir.filePath("Ordinals.strings"),
              *platform::PropertyList::serialize(strings, platform::PropertyList::Format::Xml));
    writeFile(dir.filePath("Broken.strings"), "not a list");
    const StringsBundle bundle(dir.path());
    EXPECT_EQ(bundle.localizedString("default", "Ordinals"), QStringLiteral("%dth"));
    EXPECT_EQ(bundle.localizedString("number", "Ordinals"), std::nullopt);
    EXPECT_EQ(bundle.localizedString("default", "Absent"), std::nullopt);

    test::LogCapture logs;
    // Two lookups in the broken table produce one log line. A failed parse is remembered, not
    // retried on every lookup.
    EXPECT_EQ(bundle.localizedString("default", "Broken"), std::nullopt);
    EXPECT_EQ(bundle.localizedString("other", "Broken"), std::nullopt);
    EXPECT_EQ(logs.lines().size(), 1);
}

// findModulesInDirectory returns entries whose extension matches exactly, in name order, and
// folders count as entries, as b.plugin does. ".plugin" has an empty extension and "d.plugin.bak"
// ends in "bak", so neither matches.
TEST(foundationTalvorPlugin, FindsEntriesByExtensionInNameOrder) {
    QTemporaryDir dir;
    const QString root = dir.path();
    writeFile(root + "/builtin/b.plugin/Contents");
    writeFile(root + "/builtin/a.plugin");
    writeFile(root + "/builtin/c.txt");
    writeFile(root + "/builtin/.plugin");
    writeFile(root + "/builtin/d.plugin.bak");
    writeFile(root + "/user/Fennel Workshop/Widgets/u.plugin");
    writeFile(root + "/user/Fennel Workshop/Other/x.plugin");
    writeFile(root + "/system/Fennel Workshop/Widgets/s.plugin");

    EXPECT_EQ(TalvorPlugin::findModulesInDirectory(root + "/builtin", "plugin"),
              QStringList({root + "/builtin/a.plugin", root + "/builtin/b.plugin"}));
    EXPECT_EQ(TalvorPlugin::findModulesInDirectory(root + "/builtin", "txt"),
              QStringList{root + "/builtin/c.txt"});
    // A path that is a file, or that does not exist, gives nullopt rather than an empty list.
    EXPECT_EQ(TalvorPlugin::findModulesInDirectory(root + "/builtin/c.txt", "plugin"),
              std::nullopt);
    EXPECT_EQ(TalvorPlugin::findModulesInDirectory(root + "/nothing", "plugin"), std::nullopt);

    // Results come from the built-in folder first, then from each search root's "Fennel
    // Workshop/Widgets" in the order given. Roots that are missing and the "Other" subfolder are
    // skipped.
    EXPECT_EQ(TalvorPlugin::findBundlesWithExtension(
                  "plugin", "Widgets", root + "/builtin",
                  {root + "/user", root + "/missing", root + "/system"}),
              QStringList({root + "/builtin/a.plugin", root + "/builtin/b.plugin",
                           root + "/user/Fennel Workshop/Widgets/u.plugin",
                           root + "/system/Fennel Workshop/Widgets/s.plugin"}));

    // A trailing slash is ignored, so "dir.d/" gives "d". A leading dot, no dot, or a final dot
    // each give an empty extension.
    const std::pair<const char*, const char*> extensions[] = {{"a.b.c", "c"},  {"/x/y.ics", "ics"},
                                                              {".hidden", ""}, {"noext", ""},
                                                              {"dir.d/", "d"}, {"end.", ""}};
    for (const auto& [path, ext] : extensions) {
        EXPECT_EQ(TalvorPlugin::pathExtension(path), QString(ext)) << path;
    }
}

TEST(foundationLoadVCAL, ListsTheReadableCalendarFilesUnderAHeading) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("Calendars");
    writeFile(folder + "/Work.ics");
    writeFile(folder + "/Home.ics");
    writeFile(folder + "/Plain");
    writeFile(folder + "/.hidden.ics");
    writeFile(folder + "/Sub.ics/inner.ics");

    auto menu = platform::Menu::create();
    QStringList chosen;
    LoadVCAL::TalvorLoadVCAL(
        *menu, [&](platform::MenuItem& item) { chosen << item.representedObject().toString(); },
        folder);

    // With auto-enabling off, the enabled state shown is exactly what the loader set on each item.
    EXPECT_FALSE(menu->autoenablesItems());
    QStringList titles;
    for (const auto& item : menu->itemArray()) {
        titles << item->title();
    }
    EXPECT_EQ(titles, QStringList({"Your Calendars:", "Home", "Plain", "Work"}));
    EXPECT_FALSE(menu->isItemShownEnabled(*menu->itemAtIndex(0)));
    const platform::MenuItem& work = *menu->itemAtIndex(3);
    EXPECT_TRUE(menu->isItemShownEnabled(work));
    EXPECT_TRUE(work.keyEquivalent().isEmpty());
    EXPECT_EQ(work.representedObject().toString(), folder + "/Work.ics");
    // Performing the item calls the callback with that item, so the callback's list holds the
    // item's full path.
    EXPECT_TRUE(menu->performActionForItemAtIndex(3));
    EXPECT_EQ(chosen, QStringList{folder + "/Work.ics"});

    auto popUp = platform::Menu::create();
    // The pop-up variant lists the same four entries but sets no action on the items.
    LoadPopUpVCAL::TalvorLoadVCALInPopUp(*popUp, folder);
    ASSERT_EQ(popUp->numberOfItems(), 4);
    EXPECT_FALSE(popUp->itemAtIndex(1)->hasAction());

    // A name that is not UTF-8 is shown as it reads, and its item names the file.
    const test::ByteNamed latin1(QFile::encodeName(folder) + "/Caf\xe9.ics", QByteArray());
    ASSERT_TRUE(latin1.made());
    auto again = platform::Menu::create();
    // An empty callback is accepted. Five items means the heading plus Café, Home, Plain and Work,
    // with Café sorting first after the heading.
    LoadVCAL::TalvorLoadVCAL(*again, {}, folder);
    ASSERT_EQ(again->numberOfItems(), 5);
    // Bytes that do not decode as UTF-8 show as U+FFFD in the title. The represented path still
    // encodes back to the file's exact bytes, so the file can be opened.
    EXPECT_EQ(again->itemAtIndex(1)->title(), QStringLiteral("Caf\uFFFD"));
    EXPECT_EQ(platform::encodeFileName(again->itemAtIndex(1)->representedObject().toString()),
              latin1.path());
}

// An empty folder, a missing folder and an empty path each add nothing, not even the heading.
TEST(foundationLoadVCAL, AnEmptyOrMissingFolderAddsNothing) {
    QTemporaryDir dir;
    for (const QString& folder : {dir.path(), dir.filePath("missing"), QString()}) {
        auto menu = platform::Menu::create();
        LoadVCAL::TalvorLoadVCAL(*menu, {}, folder);
        EXPECT_EQ(menu->numberOfItems(), 0) << folder.toStdString();
        EXPECT_FALSE(menu->autoenablesItems());
    }
}

// Only a property list whose root is a dictionary, read from a local file URL, is returned; the
// binary format is accepted. A list root, unparsable bytes, a missing file and a non-file URL each
// give nullopt.
TEST(foundationDictionaryExtras, ReadsADictionaryFromAFileUrlOnly) {
    QTemporaryDir dir;
    const QVariantMap map{{"a", qint64(1)}, {"b", QStringLiteral("two")}};
    writeFile(dir.filePath("d.plist"),
              *platform::PropertyList::serialize(map, platform::PropertyList::Format::Binary));
    writeFile(
        dir.filePath("list.plist"),
        *platform::PropertyList::serialize(QVariantList{1}, platform::PropertyList::Format::Xml));
    writeFile(dir.filePath("junk.plist"), "junk");

    EXPECT_EQ(DictionaryExtras::dictionaryWithContentsOfURLUnzipped(
                  QUrl::fromLocalFile(dir.filePath("d.plist"))),
              map);
    test::LogCapture logs;
    const QUrl refused[] = {QUrl::fromLocalFile(dir.filePath("list.plist")),
                            QUrl::fromLocalFile(dir.filePath("junk.plist")),
                            QUrl::fromLocalFile(dir.filePath("missing.plist")),
                            QUrl("https://example.com/d.plist")};
    for (const QUrl& url : refused) {
        EXPECT_EQ(DictionaryExtras::dictionaryWithContentsOfURLUnzipped(url), std::nullopt)
            << url.toString().toStdString();
    }
    // Only the failed loads are logged, each once.
    EXPECT_EQ(logs.lines().size(), 2);
}

// The arguments go straight to the program, so shell syntax such as ";", "$(id)" and "|" is
// printed by echo as literal text. Output is decoded as UTF-8, so é and € survive.
TEST(foundationTalvorRunCommand, ReadsTheWholeOutputAsUtf8WithoutAShell) {
    EXPECT_EQ(TalvorRunCommand::TalvorUtilGetPipeData({"printf", "h\xc3\xa9llo \xe2\x82\xac"}),
              QStringLiteral("h\u00e9llo \u20ac"));
    EXPECT_EQ(TalvorRunCommand::TalvorUtilGetPipeData({"echo", "a; echo b $(id) `x` | cat"}),
              QStringLiteral("a; echo b $(id) `x` | cat\n"));
    // Far more than a pipe holds, so it arrives in many reads, some of them short.
    const std::optional<QString> many =
        TalvorRunCommand::TalvorUtilGetPipeData({"seq", "1", "100000"});
    ASSERT_TRUE(many);
    // seq 1 100000 writes 9×2 + 90×3 + 900×4 + 9000×5 + 90000×6 + 7 = 588895 characters. Getting
    // all of them back checks that reading continues until end of stream.
    EXPECT_EQ(many->size(), 588895);
    EXPECT_TRUE(many->endsWith(QStringLiteral("\n99999\n100000\n")));
    // TalvorRunNoOutput reports true when the program runs and succeeds.
    EXPECT_TRUE(TalvorRunCommand::TalvorRunNoOutput({"true"}));
}

// Each failure to start beeps once and logs once. An empty argument list counts as a failure,
// which gives three beeps and three lines.
TEST(foundationTalvorRunCommand, AProgramThatCannotStartIsLoggedWithABeep) {
    int beeps = 0;
    // The handler counts into a local variable, so the previous handler is put back before the
    // test returns.
    const platform::BeepHandler previous = platform::setBeepHandler([&] { ++beeps; });
    test::LogCapture logs;
    EXPECT_EQ(TalvorRunCommand::TalvorUtilGetPipeData({"/nonexistent/tool", "x"}), std::nullopt);
    EXPECT_FALSE(TalvorRunCommand::TalvorRunNoOutput({"/nonexistent/tool"}));
    EXPECT_FALSE(TalvorRunCommand::TalvorRunNoOutput({}));
    platform::setBeepHandler(previous);
    EXPECT_EQ(beeps, 3);
    // The logged line names the program and its arguments, separated by spaces.
    EXPECT_TRUE(logs.contains(QStringLiteral("Error opening pipe: /nonexistent/tool x")));
    EXPECT_EQ(logs.lines().size(), 3);
}

}  // namespace
}  // namespace talvor
