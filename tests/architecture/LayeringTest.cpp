// The rooms of src/ keep their order, and each room's library links the rooms it includes.
#include "Layering.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

namespace fs = std::filesystem;

namespace talvor::test {
namespace {

// Joins every fault as "where: why", one per line, so a failing expectation prints the whole list
// and not just the first difference.
std::string describe(const std::vector<LayeringFault>& faults) {
    std::string out;
    for (const LayeringFault& f : faults) {
        out += f.where + ": " + f.why + "\n";
    }
    return out;
}

// Keeps only each fault's location, in the order the scan returned them, so the tests below
// compare places and order element by element while `describe` carries the reasons.
std::vector<std::string> places(const std::vector<LayeringFault>& faults) {
    std::vector<std::string> out;
    for (const LayeringFault& f : faults) {
        out.push_back(f.where);
    }
    return out;
}

// The set is sorted, so the output is alphabetical: {"talvor_platform", "talvor_kit"} gives
// "talvor_kit talvor_platform". An empty set gives "(none)", so an empty side still reads clearly
// in the failure message.
std::string names(const std::set<std::string>& libs) {
    std::string out;
    for (const std::string& lib : libs) {
        out += (out.empty() ? "" : " ") + lib;
    }
    return out.empty() ? "(none)" : out;
}

// A source tree of the test's making.
class LayeringTree : public ::testing::Test {
  protected:
    // Creates any missing folders first, because the scans walk nested paths such as
    // src/platform/linux/. The temporary stream is closed at the end of the statement, so the file
    // is complete before the scan reads it.
    void write(const std::string& relative, const std::string& text) {
        const fs::path file = root() / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    // Each fixture owns its own QTemporaryDir, which removes the folder and its contents when the
    // test ends, so every test starts from an empty tree.
    fs::path root() const { return fs::path(dir.path().toStdString()); }

    QTemporaryDir dir;
};

using architectureLayeringTree = LayeringTree;

// Three faults are expected. Seam.cpp reaches into linux/ by a path relative to platform.
// Sun.cpp's third line is still read as an include despite the spaces around '#'. Clock.cpp pulls
// in platform/linux from world. The includes of platform/linux from platform/linux and from shell
// are allowed, and so is the foundation header's include of platform.
TEST_F(architectureLayeringTree, NamesEachIncludeThatBreaksTheOrderWithItsFileAndLine) {
    write("src/foundation/Dates.h", "#pragma once\n#include \"platform/Clock.h\"\n");
    write("src/services/Sounds.cpp", "#include \"services/Sounds.h\"\n#include \"sky/Sun.h\"\n");
    write("src/sky/Sun.cpp",
          "#include \"sky/Sun.h\"\n"
          "#include <QDate>\n"
          "  #  include \"services/Sounds.h\"\n");
    write("src/world/Clock.cpp", "#include \"platform/linux/X11Dock.h\"\n");
    write("src/platform/Seam.cpp", "#include \"linux/X11Dock.h\"\n");
    write("src/platform/linux/X11Dock.cpp", "#include \"platform/linux/X11Dock.h\"\n");
    write("src/shell/Start.cpp", "#include \"platform/linux/LinuxSystemServices.h\"\n");
    write("src/app/main.cpp", "#include \"shell/Start.h\"\n");

    const std::vector<LayeringFault> faults = findLayeringFaults(root());
    const std::vector<std::string> where = places(faults);
    EXPECT_EQ(where, (std::vector<std::string>{"src/platform/Seam.cpp:1", "src/sky/Sun.cpp:3",
                                               "src/world/Clock.cpp:1"}))
        << describe(faults);
    ASSERT_EQ(faults.size(), 3u);
    // faults[1] is Sun.cpp's line; the check wants the reason to name both rooms, includer first.
    EXPECT_NE(faults[1].why.find("sky includes services"), std::string::npos) << faults[1].why;
    EXPECT_NE(faults[2].why.find("only shell and app"), std::string::npos) << faults[2].why;
}

// Only Qt and media headers count here. <thread> in kit, "kit/Queue.h" in crash and <QDate> in
// services raise nothing. The media module including its own header, QMediaPlayer and GStreamer
// raises nothing either. The platform/linux file is flagged for GStreamer like any room outside
// platform/media.
TEST_F(architectureLayeringTree, KitsStayFreeOfQtAndOnlyTheMediaModuleLoadsMedia) {
    write("src/kit/Queue.cpp", "#include <thread>\n#include <QThread>\n");
    write("src/crash/Report.cpp", "#include <QtCore/QString>\n#include \"kit/Queue.h\"\n");
    write("src/platform/Sound.cpp", "#include \"platform/media/QtSoundPlayer.h\"\n");
    write("src/services/Chime.cpp", "#include <QMediaPlayer>\n#include <QDate>\n");
    write("src/platform/linux/Writer.cpp", "#include <gst/gst.h>\n");
    write("src/platform/media/QtSoundPlayer.cpp",
          "#include \"platform/media/QtSoundPlayer.h\"\n#include <QMediaPlayer>\n"
          "#include <gst/gst.h>\n");

    const std::vector<LayeringFault> faults = findLayeringFaults(root());
    const std::vector<std::string> where = places(faults);
    EXPECT_EQ(where,
              (std::vector<std::string>{
                  "src/kit/Queue.cpp:2", "src/crash/Report.cpp:1", "src/platform/Sound.cpp:1",
                  "src/platform/linux/Writer.cpp:1", "src/services/Chime.cpp:1"}))
        << describe(faults);
}

// Speech and the position: as media, only their modules include them.
TEST_F(architectureLayeringTree, OnlyTheSpeechAndPositionModulesLoadTheirLibraries) {
    // Both lines of Speech.cpp fail: the Qt TextToSpeech header, and "speech/Engine.h", which
    // reaches the speech module by a path relative to platform. Inside platform/speech/ and
    // platform/position/ the same headers raise nothing.
    write("src/platform/Speech.cpp", "#include <QTextToSpeech>\n#include \"speech/Engine.h\"\n");
    write("src/platform/speech/Engine.cpp", "#include <QTextToSpeech>\n#include <QVoice>\n");
    write("src/platform/position/Source.cpp", "#include <QGeoPositionInfoSource>\n");
    write("src/services/LightDark.cpp",
          "#include \"platform/position/Source.h\"\n#include <QtPositioning/QGeoCoordinate>\n");
    const std::vector<LayeringFault> faults = findLayeringFaults(root());
    const std::vector<std::string> where = places(faults);
    EXPECT_EQ(where, (std::vector<std::string>{
                         "src/platform/Speech.cpp:1", "src/platform/Speech.cpp:2",
                         "src/services/LightDark.cpp:1", "src/services/LightDark.cpp:2"}))
        << describe(faults);
    ASSERT_EQ(faults.size(), 4u);
    EXPECT_NE(faults[0].why.find("the speech module"), std::string::npos) << faults[0].why;
    EXPECT_NE(faults[2].why.find("the position module"), std::string::npos) << faults[2].why;
}

// The forms that slipped past the first checks: Qt's lower-case headers, and the media
// module reached from platform by a path relative to it.
TEST_F(architectureLayeringTree, OlderQtHeadersAndRelativeMediaIncludesAreCaught) {
    write("src/kit/Log.cpp", "#include <qstring.h>\n#include <queue>\n#include <quadrant>\n");
    write("src/platform/Sound.cpp", "#include \"media/QtSoundPlayer.h\"\n");
    // The same relative include made from inside platform/media/ is not a fault.
    write("src/platform/media/QtSoundPlayer.cpp", "#include \"media/QtSoundPlayer.h\"\n");
    const std::vector<LayeringFault> faults = findLayeringFaults(root());
    const std::vector<std::string> where = places(faults);
    EXPECT_EQ(where, (std::vector<std::string>{"src/kit/Log.cpp:1", "src/platform/Sound.cpp:1"}))
        << describe(faults);
}

// Qt Print Support is the print module's alone, however it is reached.
TEST_F(architectureLayeringTree, OnlyThePrintModuleLoadsPrintSupport) {
    write("src/calendarui/Menu.cpp", "#include <QPrintDialog>\n#include <QPainter>\n");
    write("src/calendarui/Printout.cpp", "#include <QtPrintSupport/QPrinter>\n");
    write("src/platform/Printing.cpp", "#include \"print/QtPrinting.h\"\n");
    write("src/prefs/Pane.cpp", "#include \"platform/print/QtPrinting.h\"\n");
    write("src/platform/print/PrintModule.cpp",
          "#include <QPrinter>\n#include <QPrintDialog>\n#include \"platform/Printing.h\"\n");
    const std::vector<LayeringFault> faults = findLayeringFaults(root());
    // Platform's fault comes before calendarui's and prefs', so the order compared is not
    // alphabetical by path.
    EXPECT_EQ(places(faults),
              (std::vector<std::string>{"src/platform/Printing.cpp:1", "src/calendarui/Menu.cpp:1",
                                        "src/calendarui/Printout.cpp:1", "src/prefs/Pane.cpp:1"}))
        << describe(faults);
}

// Qt Network is the web module's alone; a name that only starts alike (QLocale) is not it.
TEST_F(architectureLayeringTree, OnlyTheWebModuleLoadsQtNetwork) {
    // Every Qt Network header named here is caught, including <QLocalSocket> and the prefixed form
    // <QtNetwork/QHostAddress>, as is the relative "web/Server.h" from platform. <QLocale> is
    // allowed though it starts with the same letters.
    write("src/calendar/Feed.cpp", "#include <QNetworkAccessManager>\n#include <QLocale>\n");
    write("src/platform/Listener.cpp", "#include <QTcpServer>\n#include \"web/Server.h\"\n");
    write("src/shell/Ip.cpp", "#include <QtNetwork/QHostAddress>\n#include <QLocalSocket>\n");
    write("src/platform/web/WebModule.cpp",
          "#include <QNetworkReply>\n#include <QSslConfiguration>\n#include "
          "\"platform/WebClient.h\"\n");
    const std::vector<LayeringFault> faults = findLayeringFaults(root());
    EXPECT_EQ(places(faults),
              (std::vector<std::string>{"src/platform/Listener.cpp:1",
                                        "src/platform/Listener.cpp:2", "src/calendar/Feed.cpp:1",
                                        "src/shell/Ip.cpp:1", "src/shell/Ip.cpp:2"}))
        << describe(faults);
}

// The room table is read only between its heading and the next text, and platform/linux is dropped
// from it. In the glossary only the first column counts: XYZ mentioned in the third cell explains
// nothing. One cell may list several names, as `my`, `MA`.
TEST_F(architectureLayeringTree, TheDocumentNamesTheOrderAndEveryPrefix) {
    write("docs/ARCHITECTURE.md",
          "# Architecture\n\n## Rooms and their order\n\nText.\n\n"
          "| room | library | what |\n|---|---|---|\n"
          "| `kit` | `talvor_kit` | the kit |\n"
          "| `platform` | `talvor_platform` | seams |\n"
          "| `platform/linux` | `talvor_platform_linux` | adapters |\n"
          "| `app` | `talvor` | main |\n\nAfter.\n\n"
          "## Glossary of inherited names\n\n"
          "| prefix or name | room | what it names |\n|---|---|---|\n"
          "| `TRL` | `kit/` | Trellis; `XYZ` in this cell explains nothing |\n"
          "| `my`, `MA` | `calendarui/` | views |\n");
    // Expected outcome per header: TRLHost, TRLURLBuilder, myCalView and MAAttachedWindow pass
    // through the glossary; CalendarWindow, DBusMenuTypes and WRKJSON are not reported; zzCalendar
    // and XYZThing are.
    for (const char* header : {"src/kit/TRLHost.h", "src/kit/TRLURLBuilder.h", "src/kit/XYZThing.h",
                               "src/calendarui/myCalView.h", "src/calendarui/MAAttachedWindow.h",
                               "src/calendarui/zzCalendar.h", "src/calendarui/CalendarWindow.h",
                               "src/platform/linux/DBusMenuTypes.h", "src/kit/WRKJSON.h"}) {
        write(header, "#pragma once\n");
    }
    EXPECT_EQ(documentedRoomOrder(root()), (std::vector<std::string>{"kit", "platform", "app"}));
    const std::vector<LayeringFault> faults = findUnexplainedPrefixes(root());
    const std::vector<std::string> where = places(faults);
    EXPECT_EQ(where,
              (std::vector<std::string>{"src/calendarui/zzCalendar.h", "src/kit/XYZThing.h"}))
        << describe(faults);
}

TEST_F(architectureLayeringTree, SubdirectoriesAreAddedInTheRoomOrder) {
    write("CMakeLists.txt",
          "add_subdirectory(src/kit)\nadd_subdirectory(src/prefs)\n"
          "add_subdirectory(src/calendar)\nadd_subdirectory(tools)\nadd_subdirectory(tests)\n");
    write("tests/CMakeLists.txt",
          "add_subdirectory(support)\nadd_subdirectory(kit)\nadd_subdirectory(crash)\n"
          "add_subdirectory(shell)\nadd_subdirectory(app)\n");
    const std::vector<LayeringFault> faults = findSubdirectoryOrderFaults(root());
    ASSERT_EQ(faults.size(), 1u) << describe(faults);
    EXPECT_EQ(faults[0].where, "CMakeLists.txt:3");
    EXPECT_NE(faults[0].why.find("calendar comes after prefs"), std::string::npos) << faults[0].why;
}

// The two maps are only extracted here, not compared. A link list running onto a second line is
// still read, and Qt6::Core is left out because it is not a talvor_* library.
TEST_F(architectureLayeringTree, LinksAreComparedWithTheIncludes) {
    write("src/sky/Sun.cpp", "#include \"foundation/Dates.h\"\n#include \"platform/Clock.h\"\n");
    write(
        "src/sky/CMakeLists.txt",
        "add_library(talvor_sky STATIC Sun.cpp)\n"
        "target_link_libraries(talvor_sky PUBLIC talvor_foundation\n  talvor_widgets Qt6::Core)\n");
    // "platform/linux/..." is mapped to talvor_platform_linux and not to talvor_platform.
    write("src/app/main.cpp", "#include \"platform/linux/LinuxSystemServices.h\"\n");
    // The program links its rooms through a target gathering them, from their archives in
    // one build: it links what that target does.
    write("src/app/CMakeLists.txt",
          "add_library(talvor_program_rooms INTERFACE)\nif(TALVOR_SHARED_ROOMS)\n"
          "  target_link_libraries(talvor_program_rooms INTERFACE talvor_platform_linux_archive)\n"
          "else()\n"
          "  target_link_libraries(talvor_program_rooms INTERFACE talvor_platform_linux)\n"
          "endif()\nadd_executable(talvor main.cpp)\n"
          "target_link_libraries(talvor PRIVATE talvor_program_rooms)\n");
    const auto included = includedLibraries(root());
    const auto linked = linkedLibraries(root());
    EXPECT_EQ(included.at("sky"), (std::set<std::string>{"talvor_foundation", "talvor_platform"}));
    EXPECT_EQ(linked.at("sky"), (std::set<std::string>{"talvor_foundation", "talvor_widgets"}));
    EXPECT_EQ(included.at("app"), std::set<std::string>{"talvor_platform_linux"});
    // The app links talvor_platform_linux only through the INTERFACE target. The _archive name in
    // the other branch is not reported as a library of its own.
    EXPECT_EQ(linked.at("app"), std::set<std::string>{"talvor_platform_linux"});
}

// TALVOR_SOURCE_DIR comes from the build. The tests below run the same scans over the real source
// tree rather than a made-up one.
const fs::path kSourceRoot = TALVOR_SOURCE_DIR;

TEST(architectureLayering, NoRoomIncludesARoomListedAfterIt) {
    const std::vector<LayeringFault> faults = findLayeringFaults(kSourceRoot);
    EXPECT_TRUE(faults.empty()) << describe(faults);
}

TEST(architectureLayering, RoomsAreBuiltAndTestedInTheirOrder) {
    const std::vector<LayeringFault> faults = findSubdirectoryOrderFaults(kSourceRoot);
    EXPECT_TRUE(faults.empty()) << describe(faults);
}

// A room added to the document's table but not to roomOrder(), or the other way round, fails here.
TEST(architectureLayering, TheOrderCheckedIsTheDocumentedOrder) {
    EXPECT_EQ(documentedRoomOrder(kSourceRoot), roomOrder());
}

TEST(architectureLayering, EveryHeaderPrefixIsInTheGlossary) {
    const std::vector<LayeringFault> faults = findUnexplainedPrefixes(kSourceRoot);
    EXPECT_TRUE(faults.empty()) << describe(faults);
}

// The ASSERT stops a scan that found no sources (for example, a wrong root) from passing with no
// comparisons at all. A room with no entry in linked is treated as linking nothing, so its
// includes all show up as missing links.
TEST(architectureLayering, EachRoomLinksExactlyTheRoomsItIncludes) {
    const auto included = includedLibraries(kSourceRoot);
    const auto linked = linkedLibraries(kSourceRoot);
    ASSERT_FALSE(included.empty());
    for (const auto& [room, libs] : included) {
        // Names the CMakeLists.txt to edit in any failure inside this iteration.
        SCOPED_TRACE("src/" + room + "/CMakeLists.txt");
        const auto it = linked.find(room);
        const std::set<std::string> links =
            it == linked.end() ? std::set<std::string>{} : it->second;
        EXPECT_EQ(links, libs) << "links: " << names(links) << "\nincludes: " << names(libs);
    }
}

}  // namespace
}  // namespace talvor::test
