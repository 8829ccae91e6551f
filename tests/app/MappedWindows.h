#pragma once

// The program's windows as a tiling window manager shows them (sway's or i3's tree), beside the
// sizes the program gave them as they showed.
#include "RunningTalvor.h"

#include <QElapsedTimer>
#include <QMultiMap>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace talvor::test {

// A window of the program's process as the window manager shows it.
struct MappedWindow {
    QString name;
    bool floating = false;
    QSize size;  // of its content, without the manager's border
};

inline std::string described(const std::vector<MappedWindow>& windows) {
    QStringList lines;
    for (const MappedWindow& w : windows) {
        lines << QStringLiteral("'%1' %2 %3x%4")
                     .arg(w.name, w.floating ? QStringLiteral("floating") : QStringLiteral("tiled"))
                     .arg(w.size.width())
                     .arg(w.size.height());
    }
    return lines.join(u'\n').toStdString();
}

// The sizes the program gave its windows as they showed (the driver's "test shown" lines), by
// the name the compositor shows: an untitled window goes by the program's.
inline QMultiMap<QString, QSize> askedSizes(const QByteArray& output) {
    const QRegularExpression shown(QStringLiteral("test shown '([^']*)' (\\d+) (\\d+)"));
    QMultiMap<QString, QSize> asked;
    for (auto it = shown.globalMatch(QString::fromUtf8(output)); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        asked.insert(m.captured(1).isEmpty() ? QStringLiteral("Talvor Pro") : m.captured(1),
                     QSize(m.captured(2).toInt(), m.captured(3).toInt()));
    }
    return asked;
}

// Each window seen floats, at a size the program gave it.
inline void expectFloatingAtTheirOwnSize(const std::vector<MappedWindow>& seen,
                                         const QMultiMap<QString, QSize>& asked) {
    for (const MappedWindow& w : seen) {
        EXPECT_TRUE(w.floating) << "'" << w.name.toStdString() << "' tiled among\n"
                                << described(seen);
        // A window retitled since it showed is left out.
        if (asked.contains(w.name)) {
            EXPECT_TRUE(asked.values(w.name).contains(w.size))
                << "'" << w.name.toStdString() << "' at another size than it asked for among\n"
                << described(seen);
        }
    }
}

// The driver's "time-menu-windows" opens a first start's windows and those of the time menu,
// the date item and the stopwatch's hot key; the windows `mapped` shows meanwhile, each name,
// floating and size once. Looked at as they open (choosing the stopwatch's item again closes
// it) and a moment after; each of `expected` must be among them.
inline std::vector<MappedWindow> windowsSeenAsTheyOpen(
    RunningTalvor& app, const std::function<std::vector<MappedWindow>()>& mapped,
    const QStringList& expected) {
    std::vector<MappedWindow> seen;
    const auto look = [&] {
        for (const MappedWindow& w : mapped()) {
            if (std::none_of(seen.cbegin(), seen.cend(), [&](const MappedWindow& s) {
                    return s.name == w.name && s.floating == w.floating && s.size == w.size;
                })) {
                seen.push_back(w);
            }
        }
    };
    QElapsedTimer waited;
    waited.start();
    while (!app.waitFor("test time menu shown", 100) && waited.elapsed() < 120000 &&
           app.process().state() == QProcess::Running) {
        look();
    }
    if (!app.output().contains("test time menu shown")) {
        ADD_FAILURE() << "the time menu did not open\n" << app.log();
        return seen;
    }
    const auto allSeen = [&] {
        return std::all_of(expected.cbegin(), expected.cend(), [&](const QString& name) {
            return std::any_of(seen.cbegin(), seen.cend(),
                               [&](const MappedWindow& w) { return w.name == name; });
        });
    };
    // The last windows map a moment after; on a loaded machine, several.
    waited.restart();
    for (int looks = 0; looks < 10 || (!allSeen() && waited.elapsed() < 30000); ++looks) {
        QThread::msleep(100);
        look();
    }
    for (const QString& opened : expected) {
        EXPECT_TRUE(std::any_of(seen.cbegin(), seen.cend(),
                                [&](const MappedWindow& w) { return w.name == opened; }))
            << opened.toStdString() << " not among\n"
            << described(seen);
    }
    return seen;
}

}  // namespace talvor::test
