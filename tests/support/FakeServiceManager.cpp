/*
 * Builds a temporary folder holding its own systemctl and systemd-run shell scripts in bin/, a
 * loaded/ folder of marker files and a runtime unit folder. It then points PATH, XDG_RUNTIME_DIR
 * and the wait setting at these for the object's life. Both scripts append every call to the calls
 * file. The test controls only create or remove marker files (fail-<command>, hang, old-manager,
 * slow-start), which the script checks anew on each run.
 */
#include "FakeServiceManager.h"

#include <QDir>
#include <QFile>

namespace talvor::test {

namespace {

// $FAKE: the fake's folder. Units it holds are files in loaded/; those of `systemd-run` are
// loaded from the start. list-units takes shell patterns, as systemctl does. As an older
// manager it finds only the unit files there were at its last reload.
const char* const kSystemctl = R"(#!/bin/sh
FAKE='@FAKE@'
[ "$1" = --user ] && shift
printf 'systemctl %s\n' "$*" >> "$FAKE/calls"
if [ -e "$FAKE/hang" ] && [ "$1" != show ]; then exec sleep 30; fi
if [ -e "$FAKE/fail-$1" ]; then echo "Failed to $1: the fake says no" >&2; exit 1; fi
command=$1
shift
case "$command" in
show)
  echo "Version=252"
  echo "UnitPath=$FAKE/runtime/systemd/user.control $FAKE/runtime/systemd/user /usr/lib/systemd/user" ;;
list-units)
  for file in "$FAKE"/loaded/*; do
    [ -e "$file" ] || continue
    unit=${file##*/}
    for pattern; do
      case "$pattern" in -*) continue ;; esac
      case "$unit" in $pattern) echo "$unit loaded active waiting fake"; break ;; esac
    done
  done ;;
daemon-reload)
  ls -a "$FAKE/runtime/systemd/user" > "$FAKE/known" ;;
start)
  if [ -e "$FAKE/slow-start" ]; then
    seconds=$(cat "$FAKE/slow-start")
    rm -f "$FAKE/slow-start"
    sleep "$seconds"
  fi
  for unit; do
    case "$unit" in -*) continue ;; esac
    if [ ! -e "$FAKE/runtime/systemd/user/$unit" ] ||
       { [ -e "$FAKE/old-manager" ] && ! grep -qx "$unit" "$FAKE/known" 2>/dev/null; }; then
      echo "Unit $unit not found." >&2
      exit 5
    fi
    : > "$FAKE/loaded/$unit"
  done ;;
stop)
  for unit; do rm -f "$FAKE/loaded/$unit"; done ;;
esac
exit 0
)";

// It only logs the call and creates no unit; tests add such units with addTransientUnit.
const char* const kSystemdRun = R"(#!/bin/sh
printf 'systemd-run %s\n' "$*" >> '@FAKE@/calls'
)";

void writeTool(const QString& path, const char* text, const QString& fake) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
        // @FAKE@ becomes the folder path in file-name encoding. The scripts put it inside single
        // quotes, so the path must not contain one.
        f.write(QByteArray(text).replace("@FAKE@", QFile::encodeName(fake)));
        f.close();
        // The owner execute bit lets PATH lookup run the script. If the file cannot be opened, no
        // tool is written and nothing is reported.
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
}

QStringList namesIn(const QString& folder) {
    QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

}  // namespace

FakeServiceManager::FakeServiceManager() {
    for (const char* folder : {"bin", "loaded", "runtime/systemd/user"}) {
        QDir(dir_.path()).mkpath(QString::fromLatin1(folder));
    }
    QFile::setPermissions(path(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Where a manager listens; only its being there is looked at.
    QFile(path(QStringLiteral("runtime/systemd/private"))).open(QIODevice::WriteOnly);
    writeTool(path(QStringLiteral("bin/systemctl")), kSystemctl, dir_.path());
    writeTool(path(QStringLiteral("bin/systemd-run")), kSystemdRun, dir_.path());
    // Prepending makes these scripts shadow any real systemctl, and keeping the old PATH after
    // them lets the other tools still be found.
    path_ = std::make_unique<ScopedEnvVar>(
        "PATH", path(QStringLiteral("bin")) + QLatin1Char(':') + qEnvironmentVariable("PATH"));
    runtime_ = std::make_unique<ScopedEnvVar>("XDG_RUNTIME_DIR", path(QStringLiteral("runtime")));
    // A shell script answers in milliseconds, but not on a starved machine; "hang" still
    // outlasts this.
    wait_ =
        std::make_unique<ScopedEnvVar>("TALVOR_SERVICE_MANAGER_WAIT_MS", QStringLiteral("5000"));
}

FakeServiceManager::~FakeServiceManager() = default;

QString FakeServiceManager::path(const QString& name) const {
    return dir_.filePath(name);
}

QStringList FakeServiceManager::calls() const {
    QFile f(path(QStringLiteral("calls")));
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    // With no log yet, or after clearCalls, the result is empty; SkipEmptyParts drops the empty
    // piece after the final newline.
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void FakeServiceManager::clearCalls() {
    // The script's append recreates the file on its next call.
    QFile::remove(path(QStringLiteral("calls")));
}

QString FakeServiceManager::unitFolder() const {
    return path(QStringLiteral("runtime/systemd/user"));
}

QStringList FakeServiceManager::unitFiles() const {
    return namesIn(unitFolder());
}

QStringList FakeServiceManager::loadedUnits() const {
    return namesIn(path(QStringLiteral("loaded")));
}

void FakeServiceManager::addTransientUnit(const QString& unit) {
    // An empty marker in loaded/ is reported by list-units and removed by stop; no unit file is
    // needed.
    QFile(path(QStringLiteral("loaded/") + unit)).open(QIODevice::WriteOnly);
}

// The script checks for fail-<command> after the hang check and before running the command, then
// prints a line and exits 1.
void FakeServiceManager::failCommand(const QString& command) {
    QFile(path(QStringLiteral("fail-") + command)).open(QIODevice::WriteOnly);
}

// start then also requires the unit's name in known, which daemon-reload writes with ls -a. Before
// any reload known does not exist, grep fails quietly, and every start exits 5 with "not found".
void FakeServiceManager::findNewUnitsOnlyAfterAReload() {
    QFile(path(QStringLiteral("old-manager"))).open(QIODevice::WriteOnly);
}

void FakeServiceManager::delayNextStart(int seconds) {
    QFile f(path(QStringLiteral("slow-start")));
    if (f.open(QIODevice::WriteOnly)) {
        // The script reads the seconds and deletes the file before sleeping, so only the next
        // start waits.
        f.write(QByteArray::number(seconds));
    }
}

// With the hang marker, every command except show execs sleep 30, well past the 5000 ms wait set
// in the constructor.
void FakeServiceManager::hang(bool on) {
    if (on) {
        QFile(path(QStringLiteral("hang"))).open(QIODevice::WriteOnly);
    } else {
        QFile::remove(path(QStringLiteral("hang")));
    }
}

}  // namespace talvor::test
