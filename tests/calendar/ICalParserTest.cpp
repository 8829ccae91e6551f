// The content-line reader: folding, parameters, escapes, components, and what damaged or
// hostile text gives (a reason, the rest of the file, never a crash or a hang).
#include "calendar/ICalEvents.h"
#include "calendar/ICalParser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace talvor::ical {
namespace {

TEST(ICalParser, UnfoldsLinesAndReadsParametersAndValues) {
    // Folded inside a two-byte character; a quoted parameter holding ":" and ";"; LF and CRLF.
    const ParseResult r = parse(
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY;LANGUAGE=de:Gr\xC3\r\n \xBC\xC3\x9F"
        "e\\, Welt\\; \\\\ \\nzwei\n"
        "ATTENDEE;CN=\"Doe; John: Jr\";ROLE=REQ-PARTICIPANT,CHAIR:mailto:j@example.org\r\n"
        "x-custom;x-p=a,\"b,c\":v\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\n");
    // errorSummary is streamed only when the expectation fails, so a stray problem shows its text
    // in the test output.
    EXPECT_TRUE(r.errors.empty()) << r.errorSummary();
    // Components nest: the one top-level VCALENDAR holds the VEVENT as its child rather than as a
    // sibling.
    ASSERT_EQ(r.components.size(), 1u);
    ASSERT_EQ(r.components[0].components.size(), 1u);
    const Component& event = r.components[0].components[0];
    ASSERT_EQ(event.properties.size(), 3u);
    const Property& summary = event.properties[0];
    EXPECT_EQ(summary.name, "SUMMARY");
    // The parameter was written as LANGUAGE, so looking it up with a lowercase name shows that
    // lookup ignores case.
    EXPECT_EQ(*summary.parameter("language"), "de");
    EXPECT_EQ(unescapeText(summary.value),
              "Gr\xC3\xBC\xC3\x9F"
              "e, Welt; \\ \nzwei");
    const Property& attendee = event.properties[1];
    // The quotes are dropped from the stored value, and the ";" and ":" inside them neither end
    // the parameter nor start the value.
    EXPECT_EQ(*attendee.parameter("CN"), "Doe; John: Jr");
    // parameters[1] is ROLE, and its unquoted comma splits the value into two entries in written
    // order.
    EXPECT_EQ(attendee.parameters[1].values,
              (std::vector<std::string>{"REQ-PARTICIPANT", "CHAIR"}));
    // The value starts at the first colon outside quotes, so the colon in "mailto:" stays part of
    // the value.
    EXPECT_EQ(attendee.value, "mailto:j@example.org");
    // Property names are stored in upper case even when written in lower case.
    EXPECT_EQ(event.properties[2].name, "X-CUSTOM");
    // A comma inside quotes does not split, so "b,c" stays one value next to "a".
    EXPECT_EQ(event.properties[2].parameters[0].values, (std::vector<std::string>{"a", "b,c"}));
    EXPECT_EQ(attendee.line, 5);
}

// VTODO, VJOURNAL, VFREEBUSY and VEVENT are each kept as a child in written order, a VALARM nests
// inside its event, and a repeated property name is kept once per occurrence.
TEST(ICalParser, KeepsEveryComponentKindAndRepeatedProperties) {
    const ParseResult r = parse(
        "BEGIN:VCALENDAR\nBEGIN:VTODO\nSUMMARY:t\nEND:VTODO\nBEGIN:VJOURNAL\nEND:VJOURNAL\n"
        "BEGIN:VFREEBUSY\nEND:VFREEBUSY\nBEGIN:VEVENT\nEXDATE:20240101\nEXDATE:20240102\n"
        "BEGIN:VALARM\nACTION:DISPLAY\nEND:VALARM\nEND:VEVENT\nX-WR-CALNAME:after\n"
        "END:VCALENDAR\n");
    EXPECT_TRUE(r.errors.empty()) << r.errorSummary();
    const Component& cal = r.components.at(0);
    // The children are VTODO, VJOURNAL, VFREEBUSY and VEVENT, so index 3 is the event. Its two
    // EXDATE lines give 2 properties, because the VALARM is counted as a child component and not
    // as a property.
    ASSERT_EQ(cal.components.size(), 4u);
    EXPECT_EQ(cal.components[1].name, "VJOURNAL");
    EXPECT_EQ(cal.components[3].properties.size(), 2u);
    // at(0) throws instead of reading past the end if the alarm was not kept.
    EXPECT_EQ(cal.components[3].components.at(0).property("ACTION")->value, "DISPLAY");
    // A property written after a nested END still belongs to the component that is open at that
    // point, here the calendar.
    EXPECT_EQ(cal.property("X-WR-CALNAME")->value, "after");
}

TEST(ICalParser, DamagedTextGivesItsReasonAndTheRest) {
    // problem is a substring looked for in errorSummary, and an empty one means only the event
    // count is checked. eventsKept is how many events must survive the damage.
    struct Case {
        const char* name;
        std::string text;
        const char* problem;
        size_t eventsKept;
    };
    // A complete event with a UTC start. It is placed after each kind of damage to show that
    // reading resumes and later events are still made.
    const std::string ok = "BEGIN:VEVENT\r\nDTSTART:20240101T000000Z\r\nEND:VEVENT\r\n";
    // 100000 BEGIN:X lines are opened and never closed. The expected 0 events means the valid
    // event placed after them is lost along with them, and the reason is reported as nested too
    // deep.
    std::string deep = "BEGIN:VCALENDAR\r\n";
    for (int i = 0; i < 100000; ++i) {
        deep += "BEGIN:X\r\n";
    }
    // cap is the default per-line limit. The cases below derive their lengths from it, so they
    // follow any change to the default.
    const size_t cap = ParseLimits{}.maxLineBytes;
    // DESCRIPTION: plus cap bytes goes past the cap by the 12 bytes of the name and colon, yet one
    // event is still expected, so only that property is dropped.
    std::string longLine =
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:20240101T000000Z\r\n"
        "DESCRIPTION:" +
        std::string(cap, 'a') + "\r\nEND:VEVENT\r\n";
    std::string longFolded = "BEGIN:VCALENDAR\r\nX-A:";
    // Each physical line is short, but the loop runs cap/74 + 1 times, so the unfolded value holds
    // more than cap bytes. With a cap of 740, for example, 11 pieces give 814 bytes. This shows
    // the limit applies to the logical line after unfolding.
    for (size_t i = 0; i <= cap / 74; ++i) {
        longFolded += std::string(74, 'b') + "\r\n ";
    }
    longFolded += "\r\n" + ok + "END:VCALENDAR\r\n";
    // The counts show how far damage spreads. A VEVENT still open when the input ends is kept (2
    // events). A stray END or a bad line loses only itself. An event with no DTSTART is dropped
    // while the next one stays. INTERVAL=0 and an unknown TZID are reported but keep their event.
    // 20240230 is refused because February has no 30th day. Empty and binary input give no events,
    // and no reason is checked for them.
    const std::vector<Case> cases = {
        {"missing END", "BEGIN:VCALENDAR\r\n" + ok + "BEGIN:VEVENT\r\nDTSTART:20240102\r\n",
         "missing END:VEVENT", 2},
        {"END without BEGIN", "BEGIN:VCALENDAR\r\n" + ok + "END:VTODO\r\nEND:VCALENDAR\r\n",
         "END:VTODO without BEGIN", 1},
        {"deep nesting", deep + ok, "nested deeper", 0},
        {"over-long line", longLine, "longer than", 1},
        {"over-long folded line", longFolded, "longer than", 1},
        {"invalid UTF-8",
         "BEGIN:VCALENDAR\r\n" + ok +
             "BEGIN:VEVENT\r\nSUMMARY:\xC0\xAF\r\n"
             "DTSTART:20240101T000000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
         "invalid UTF-8", 2},
        {"surrogate in UTF-8", "BEGIN:VCALENDAR\r\nX:\xED\xA0\x80\r\n" + ok + "END:VCALENDAR\r\n",
         "invalid UTF-8", 1},
        {"no colon", "BEGIN:VCALENDAR\r\nSUMMARY\r\n" + ok + "END:VCALENDAR\r\n", "no ':'", 1},
        {"open quote", "BEGIN:VCALENDAR\r\nX;P=\"abc:d\r\n" + ok + "END:VCALENDAR\r\n",
         "unterminated quote", 1},
        {"property outside", "SUMMARY:x\r\nBEGIN:VCALENDAR\r\n" + ok + "END:VCALENDAR\r\n",
         "outside any component", 1},
        {"event without start",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\n" + ok + "END:VCALENDAR\r\n",
         "without DTSTART", 1},
        {"bad date",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:20240230\r\nEND:VEVENT\r\n" + ok +
             "END:VCALENDAR\r\n",
         "not a date", 1},
        {"INTERVAL=0 keeps the event",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n"
         "DTSTART:20240101T000000Z\r\nRRULE:FREQ=DAILY;INTERVAL=0\r\nEND:VEVENT\r\nEND:"
         "VCALENDAR\r\n",
         "INTERVAL", 1},
        {"unknown zone",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART;TZID=Nowhere/Else:20240101T100000\r\n"
         "END:VEVENT\r\nEND:VCALENDAR\r\n",
         "unknown time zone", 1},
        {"empty", "", "", 0},
        {"binary", std::string("\0\x01\xff\xfe BEGIN", 10), "", 0},
    };
    // Each case goes through readEvents, which both parses and builds events, so structural and
    // date problems are collected in one errorSummary.
    for (const Case& c : cases) {
        const CalendarData data = readEvents(c.text);
        EXPECT_EQ(data.events.size(), c.eventsKept) << c.name;
        if (*c.problem) {
            EXPECT_NE(data.errorSummary().find(c.problem), std::string::npos)
                << c.name << ": " << data.errorSummary();
        }
    }
    // Only the input size limit is lowered. The 45-byte ok text is over 10 bytes, so parse reports
    // it as larger than the limit.
    ParseLimits small;
    small.maxInputBytes = 10;
    EXPECT_NE(parse(ok, small).errorSummary().find("larger than"), std::string::npos);
}

// A long property (a document pasted into a DESCRIPTION) is kept whole up to the cap; past it
// only that property goes, with one problem noted, and its event keeps the rest.
TEST(ICalParser, LongPropertiesAreKeptAndOnlyWhatPassesTheCapIsSkipped) {
    const size_t cap = ParseLimits{}.maxLineBytes;
    // The cap must reach 4 MiB (4194304 bytes), so the 256 KiB cases below stay well under it and
    // must be read whole.
    ASSERT_GE(cap, size_t(4) << 20);
    struct Case {
        const char* what;
        std::string description;     // as written, folded or not
        std::optional<size_t> kept;  // the description's length once read, null when skipped
    };
    std::string folded;
    // 262144 / 64 = 4096 pieces. Each piece is 63 'f' bytes plus an escaped \n, which unescapes to
    // one line feed, so each becomes 64 bytes and the read description is 256 KiB, the same as the
    // unfolded one-line case.
    for (size_t i = 0; i < (256u << 10) / 64; ++i) {
        folded += std::string(63, 'f') + "\\n\r\n ";  // an escaped line feed, then a fold
    }
    // DESCRIPTION: is 12 bytes, so the third case makes the line exactly cap bytes and is kept.
    // The fourth makes it cap + 12 bytes and is skipped.
    const std::vector<Case> cases = {
        {"256 KiB on one line", std::string(256u << 10, 'd'), 256u << 10},
        {"256 KiB folded", folded, (256u << 10)},
        {"exactly the cap", std::string(cap - std::string("DESCRIPTION:").size(), 'e'),
         cap - std::string("DESCRIPTION:").size()},
        {"past the cap", std::string(cap, 'x'), std::nullopt},
    };
    for (const Case& c : cases) {
        const CalendarData data = readEvents(
            "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:long\r\nDESCRIPTION:" + c.description +
            "\r\nDTSTART:20240101T100000Z\r\nSUMMARY:after\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        ASSERT_EQ(data.events.size(), 1u) << c.what << ": " << data.errorSummary();
        const CalendarEvent& e = data.events[0];
        EXPECT_EQ(e.summary, "after") << c.what;
        EXPECT_EQ(e.uid, "long") << c.what;
        // A kept description must produce no problem at all. A skipped one must leave the
        // description empty and produce exactly one message with this exact wording.
        if (c.kept) {
            EXPECT_TRUE(data.errors.empty()) << c.what << ": " << data.errorSummary();
            ASSERT_TRUE(e.description) << c.what;
            EXPECT_EQ(e.description->size(), *c.kept) << c.what;
        } else {
            EXPECT_FALSE(e.description) << c.what;
            ASSERT_EQ(data.errors.size(), 1u) << c.what << ": " << data.errorSummary();
            EXPECT_EQ(data.errors[0],
                      "line 4: DESCRIPTION longer than " + std::to_string(cap) + " bytes skipped");
        }
    }
}

// A quitting program stops a long reading: nothing more is read or made into events.
TEST(ICalParser, AReadingStopsWhenAskedTo) {
    std::string text = "BEGIN:VCALENDAR\r\n";
    // 20000 events with distinct UIDs, enough that reading them takes real time.
    for (int i = 0; i < 20000; ++i) {
        text += "BEGIN:VEVENT\r\nUID:" + std::to_string(i) +
                "\r\nDTSTART:20250101T100000Z\r\nEND:VEVENT\r\n";
    }
    text += "END:VCALENDAR\r\n";
    std::atomic<bool> stop{false};
    ParseLimits limits;
    // readEvents is given a pointer to the flag through the limits, so the caller owns the atomic
    // and it must outlive the reading.
    limits.stop = &stop;
    // With the flag false every event is read, which shows that the stop pointer alone changes
    // nothing.
    EXPECT_EQ(readEvents(text, limits).events.size(), 20000u);
    // The flag is set before the second call, so this checks that a stop already requested yields
    // no events and the single reason "reading stopped".
    stop = true;
    const CalendarData stopped = readEvents(text, limits);
    EXPECT_TRUE(stopped.events.empty());
    EXPECT_EQ(stopped.errors, std::vector<std::string>{"reading stopped"});
}

// Events 0 and 1 use the VTIMEZONE in the file: 12:00 in July at -0400 is 16:00Z, and 12:00 in
// January at -0500 is 17:00Z. Event 2 names its zone by a path ending in Europe/Berlin, where
// 12:00 at +0100 is 11:00Z. Event 3 gives Asia/Tokyo quoted, and 12:00 at +0900 is 03:00Z.
TEST(ICalParser, ZonesComeFromTheSystemThenTheFileThenThePathInTheName) {
    const CalendarData data = readEvents(
        "BEGIN:VCALENDAR\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Custom Standard Time\r\n"
        "BEGIN:STANDARD\r\nDTSTART:16011104T020000\r\n"
        "RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\n"
        "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:16010311T020000\r\n"
        "RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\n"
        "END:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VEVENT\r\nDTSTART;TZID=Custom Standard Time:20240701T120000\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART;TZID=Custom Standard Time:20240101T120000\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART;TZID=/example.org/2005_1/Europe/Berlin:20240101T120000\r\n"
        "END:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART;TZID=\"Asia/Tokyo\":20240101T120000\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n");
    EXPECT_TRUE(data.errors.empty()) << data.errorSummary();
    ASSERT_EQ(data.events.size(), 4u);
    // utc() gives the rules that fix-offset and floating starts are converted against.
    const ZoneRules& utc = *ZoneRules::utc();
    EXPECT_EQ(formatUtc(data.events[0].start.utc(utc)), "2024-07-01T16:00:00Z");
    EXPECT_EQ(formatUtc(data.events[1].start.utc(utc)), "2024-01-01T17:00:00Z");
    EXPECT_EQ(formatUtc(data.events[2].start.utc(utc)), "2024-01-01T11:00:00Z");
    EXPECT_EQ(formatUtc(data.events[3].start.utc(utc)), "2024-01-01T03:00:00Z");
}

// A damaged VTIMEZONE is refused whole rather than read as half of its rules: its events
// read as floating time with the reason given.
TEST(ICalParser, DamagedZoneRulesAreRefused) {
    // In turn these are: a DAYLIGHT part with a cut-off RRULE, a part without TZOFFSETFROM, a
    // +2500 offset, a date-only DTSTART, a DAILY rule, a rule with several BYHOUR values, an RDATE
    // given as a DATE, an RDATE given as a PERIOD, and a VTIMEZONE with no parts at all.
    const std::string damaged[] = {
        // A DAYLIGHT part cut off after its DTSTART (found by the fuzzer).
        "BEGIN:STANDARD\r\nDTSTART:16011028T030000\r\nTZOFFSETFROM:+0200\r\n"
        "TZOFFSETTO:+0100\r\nEND:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:16010325T020000\r\n"
        "RRULE:Fdard Time:20240320T100000\r\nEND:DAYLIGHT\r\n",
        "BEGIN:STANDARD\r\nDTSTART:16011028T030000\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n",
        "BEGIN:STANDARD\r\nDTSTART:16011028T030000\r\nTZOFFSETFROM:+2500\r\n"
        "TZOFFSETTO:+0100\r\nEND:STANDARD\r\n",
        "BEGIN:STANDARD\r\nDTSTART:16011028\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
        "END:STANDARD\r\n",
        "BEGIN:STANDARD\r\nDTSTART:16011028T030000\r\nTZOFFSETFROM:+0200\r\n"
        "TZOFFSETTO:+0100\r\nRRULE:FREQ=DAILY\r\nEND:STANDARD\r\n",
        "BEGIN:STANDARD\r\nDTSTART:16011028T030000\r\nTZOFFSETFROM:+0200\r\n"
        "TZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYHOUR=0,1,2,3\r\nEND:STANDARD\r\n",
        "BEGIN:STANDARD\r\nDTSTART:16011028T030000\r\nTZOFFSETFROM:+0200\r\n"
        "TZOFFSETTO:+0100\r\nRDATE;VALUE=DATE:20241027\r\nEND:STANDARD\r\n",
        "BEGIN:STANDARD\r\nDTSTART:16011028T030000\r\nTZOFFSETFROM:+0200\r\n"
        "TZOFFSETTO:+0100\r\nRDATE;VALUE=PERIOD:20241027T030000/PT1H\r\nEND:STANDARD\r\n",
        "",
    };
    for (const std::string& parts : damaged) {
        const CalendarData data = readEvents(
            "BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:Broken Time\r\n" + parts +
            "END:VTIMEZONE\r\nBEGIN:VEVENT\r\nDTSTART;TZID=Broken Time:20240320T100000\r\n"
            "END:VEVENT\r\nEND:VCALENDAR\r\n");
        ASSERT_EQ(data.events.size(), 1u) << parts;
        // A null zone means the start is kept as floating wall-clock time and not bound to any
        // rules.
        EXPECT_EQ(data.events[0].start.zone, nullptr) << parts;
        EXPECT_NE(data.errorSummary().find("unknown time zone"), std::string::npos) << parts;
    }
}

// A zone's parts are expanded by our own recurrence engine, whatever mix of RRULE, RDATE and
// UNTIL they hold: a STANDARD part with both an RRULE and an RDATE once gave a zone that
// crashed when asked for an offset.
TEST(ICalParser, ZonePartsMixRulesDatesAndEnds) {
    // Daylight time starts on the last Sunday of March at 02:00 and moves the offset from +0100 to
    // +0200.
    const std::string daylight =
        "BEGIN:DAYLIGHT\r\nDTSTART:19810329T020000\r\nTZOFFSETFROM:+0100\r\n"
        "TZOFFSETTO:+0200\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\n";
    struct Case {
        const char* what;
        std::string parts;
        const char* local;     // an event's wall-clock start in the zone
        const char* expected;  // its start in UTC
    };
    // The RDATE onset at 2024-07-01 00:00 switches to +0100 from then on, so 2 July 12:00 is
    // 11:00Z, while 30 June 12:00 is still +0200 and becomes 10:00Z. The order of RRULE and RDATE
    // does not change this. An RDATE at 11:30Z on 2 July comes after the event at 12:00 local,
    // which is 10:00Z at +0200, so that event is still in daylight time.
    const Case cases[] = {
        {"rule, then a date: the date's onset",
         daylight + "BEGIN:STANDARD\r\nDTSTART:19961027T030000\r\nTZOFFSETFROM:+0200\r\n"
                    "TZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
                    "RDATE:20240701T000000\r\nEND:STANDARD\r\n",
         "20240702T120000", "2024-07-02T11:00:00Z"},
        {"rule, then a date: the rule's onsets",
         daylight + "BEGIN:STANDARD\r\nDTSTART:19961027T030000\r\nTZOFFSETFROM:+0200\r\n"
                    "TZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
                    "RDATE:20240701T000000\r\nEND:STANDARD\r\n",
         "20240630T120000", "2024-06-30T10:00:00Z"},
        {"a date, then a rule",
         daylight + "BEGIN:STANDARD\r\nDTSTART:19961027T030000\r\nTZOFFSETFROM:+0200\r\n"
                    "TZOFFSETTO:+0100\r\nRDATE:20240701T000000\r\n"
                    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\n",
         "20240702T120000", "2024-07-02T11:00:00Z"},
        {"a date in UTC",
         daylight + "BEGIN:STANDARD\r\nDTSTART:19961027T030000\r\nTZOFFSETFROM:+0200\r\n"
                    "TZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
                    "RDATE:20240702T113000Z\r\nEND:STANDARD\r\n",
         "20240702T120000", "2024-07-02T10:00:00Z"},
        {"daylight saving ended by UNTIL",
         "BEGIN:DAYLIGHT\r\nDTSTART:19810329T020000\r\nTZOFFSETFROM:+0100\r\n"
         "TZOFFSETTO:+0200\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3;UNTIL=20100328T010000Z\r\n"
         "END:DAYLIGHT\r\nBEGIN:STANDARD\r\nDTSTART:19961027T030000\r\n"
         "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
         "END:STANDARD\r\n",
         "20240701T120000", "2024-07-01T11:00:00Z"},
        {"the last summer under UNTIL",
         "BEGIN:DAYLIGHT\r\nDTSTART:19810329T020000\r\nTZOFFSETFROM:+0100\r\n"
         "TZOFFSETTO:+0200\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3;UNTIL=20100328T010000Z\r\n"
         "END:DAYLIGHT\r\nBEGIN:STANDARD\r\nDTSTART:19961027T030000\r\n"
         "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
         "END:STANDARD\r\n",
         "20100701T120000", "2010-07-01T10:00:00Z"},
        {"before the first onset: the offset it changes from",
         "BEGIN:STANDARD\r\nDTSTART:20000101T000000\r\nTZOFFSETFROM:+0530\r\n"
         "TZOFFSETTO:+0545\r\nEND:STANDARD\r\n",
         "19990601T120000", "1999-06-01T06:30:00Z"},
        {"after a lone onset: its new offset",
         "BEGIN:STANDARD\r\nDTSTART:20000101T000000\r\nTZOFFSETFROM:+0530\r\n"
         "TZOFFSETTO:+0545\r\nEND:STANDARD\r\n",
         "20000601T120000", "2000-06-01T06:15:00Z"},
        {"a skipped wall-clock hour keeps the offset before it",
         daylight +
             "BEGIN:STANDARD\r\nDTSTART:19961027T030000\r\nTZOFFSETFROM:+0200\r\n"
             "TZOFFSETTO:+0100\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\n",
         "20240331T023000", "2024-03-31T01:30:00Z"},
    };
    // UNTIL=20100328T010000Z equals the 2010 March onset (02:00 at +0100), so that onset still
    // counts: July 2010 is +0200 (10:00Z), while July 2024 falls back to +0100 (11:00Z).
    for (const Case& c : cases) {
        const CalendarData data =
            readEvents("BEGIN:VCALENDAR\r\nBEGIN:VTIMEZONE\r\nTZID:Mixed Time\r\n" + c.parts +
                       "END:VTIMEZONE\r\nBEGIN:VEVENT\r\nDTSTART;TZID=Mixed Time:" + c.local +
                       "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        EXPECT_TRUE(data.errors.empty()) << c.what << ": " << data.errorSummary();
        ASSERT_EQ(data.events.size(), 1u) << c.what;
        // Before the lone onset in 2000, the offset used is TZOFFSETFROM: 12:00 - 5:30 = 06:30Z.
        // After it, the offset is TZOFFSETTO: 12:00 - 5:45 = 06:15Z. 02:30 on 31 March 2024 does
        // not exist on the wall clock and is read at +0100, giving 01:30Z.
        ASSERT_NE(data.events[0].start.zone, nullptr) << c.what;
        EXPECT_EQ(formatUtc(data.events[0].start.utc(*ZoneRules::utc())), c.expected) << c.what;
    }
}

// The first VTIMEZONE of a TZID is the one used; a later one of the same name, damaged or
// not, changes nothing.
TEST(ICalParser, FirstZoneOfANameWins) {
    // The first definition is a fixed +0300, so 10:00 local must be 07:00Z whatever the later
    // definition says.
    const std::string zone =
        "BEGIN:VTIMEZONE\r\nTZID:Twice\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
        "TZOFFSETFROM:+0300\r\nTZOFFSETTO:+0300\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    // The second definition is either a valid fixed -0800 zone or a part mixing RDATE and a bare
    // yearly RRULE. Neither may replace the first.
    const std::string other[] = {
        "BEGIN:VTIMEZONE\r\nTZID:Twice\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
        "TZOFFSETFROM:-0800\r\nTZOFFSETTO:-0800\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n",
        "BEGIN:VTIMEZONE\r\nTZID:Twice\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
        "RDATE:20240101T000000\r\nRRULE:FREQ=YEARLY\r\nTZOFFSETFROM:-0800\r\n"
        "TZOFFSETTO:-0700\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n",
    };
    for (const std::string& second : other) {
        // Two events on different days show the later definition takes over for no event, not even
        // one read after it.
        const CalendarData data =
            readEvents("BEGIN:VCALENDAR\r\n" + zone + second +
                       "BEGIN:VEVENT\r\nDTSTART;TZID=Twice:20240320T100000\r\nEND:VEVENT\r\n"
                       "BEGIN:VEVENT\r\nDTSTART;TZID=Twice:20240321T100000\r\nEND:VEVENT\r\n"
                       "END:VCALENDAR\r\n");
        ASSERT_EQ(data.events.size(), 2u);
        EXPECT_EQ(formatUtc(data.events[0].start.utc(*ZoneRules::utc())), "2024-03-20T07:00:00Z");
        EXPECT_EQ(formatUtc(data.events[1].start.utc(*ZoneRules::utc())), "2024-03-21T07:00:00Z");
    }
}

// A Berlin start on 30 March with P1D ends at the same wall-clock time next day, across the spring
// change. PT24H adds exact seconds. A date-only start without an end lasts one day. DTEND gives
// 13:30 - 12:00 = 5400 s. A timed start with no end lasts 0 s.
TEST(ICalParser, EventEndsFromDtendDurationOrKind) {
    const CalendarData data = readEvents(
        "BEGIN:VCALENDAR\r\n"
        "BEGIN:VEVENT\r\nDTSTART;TZID=Europe/"
        "Berlin:20240330T120000\r\nDURATION:P1D\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART;TZID=Europe/"
        "Berlin:20240330T120000\r\nDURATION:PT24H\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:20240330\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART:20240330T120000Z\r\nDTEND:20240330T133000Z\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nDTSTART:20240330T120000Z\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n");
    ASSERT_EQ(data.events.size(), 5u);
    const ZoneRules& utc = *ZoneRules::utc();
    // endUtc and start.utc are both in seconds, so the difference is the event's length in
    // seconds.
    auto length = [&](size_t i) {
        return data.events[i].endUtc(utc) - data.events[i].start.utc(utc);
    };
    EXPECT_EQ(length(0), 23 * 3600);  // a day of the wall clock, shortened by the change
    EXPECT_EQ(length(1), 24 * 3600);
    EXPECT_EQ(length(2), 86400);
    EXPECT_EQ(length(3), 5400);
    EXPECT_EQ(length(4), 0);
}

// A duration longer than any calendar time (a damaged or hostile file) is refused: the event
// keeps its start, and no end or reach worked out from it overflows.
TEST(ICalParser, DurationsLongerThanAnyCalendarTimeAreRefused) {
    // The limit lies between 3650000 and 3660000 days, and 87000000 hours (3625000 days) is under
    // it. Each 400000W part alone is 2800000 days, still under the limit, but the line with eight
    // of them is refused. A negative duration within range is kept.
    const struct {
        const char* value;
        bool kept;
    } cases[] = {
        {"P3650000D", true},
        {"PT87000000H", true},
        {"-P2W", true},
        {"P3660000D", false},
        {"P1000000000000W", false},
        {"-P1000000000000W", false},
        {"P400000W400000W400000W400000W400000W400000W400000W400000W", false},
        {"PT1000000000000H1000000000000H1000000000000H", false},
    };
    for (const auto& c : cases) {
        // Each failure is labelled with the duration text under test.
        SCOPED_TRACE(c.value);
        const CalendarData data = readEvents(
            std::string(
                "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:20240330T120000Z\r\nDURATION:") +
            c.value + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        ASSERT_EQ(data.events.size(), 1u);
        // A refused duration leaves the optional empty, while the event itself and its start
        // remain.
        EXPECT_EQ(data.events[0].duration.has_value(), c.kept);
    }
}

}  // namespace
}  // namespace talvor::ical
