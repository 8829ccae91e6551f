/*
 * Builds the Linux table of SystemServices, in which each field is a factory that the caller runs
 * later, so nothing here touches the bus, the display or fontconfig until a service is asked for.
 * The helpers choose a backend from the session at the moment of the call. Hot keys go through the
 * desktop portal on Wayland and through X11 grabs otherwise, falling back to a focus-only or
 * unavailable backend that carries a reason for the log. Factories that find no bus, or no working
 * netlink watcher, return nullptr instead of an object.
 */
#include "LinuxSystemServices.h"

#include "LibsecretStore.h"
#include "LogindSessionEvents.h"
#include "NetlinkInterfaceWatcher.h"
#include "PortalAppearance.h"
#include "PortalHotKeyBackend.h"
#include "StatusNotifierItems.h"
#include "SystemReachabilityProbe.h"
#include "TimedateZoneSetter.h"
#include "X11Dock.h"
#include "X11HotKeyBackend.h"
#include "XdgWorkspace.h"
#include "XkbKeyboardLayout.h"
#include "platform/Log.h"
#include "platform/MediaBackend.h"
#include "platform/SessionBus.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>

#include <fontconfig/fontconfig.h>

#include <cerrno>

namespace talvor::platform {
namespace {

// Asks Qt first when a QGuiApplication exists, since its platform plugin is what draws. When there
// is none, or Qt runs on xcb, the environment decides: an XDG_SESSION_TYPE of "wayland" or any
// WAYLAND_DISPLAY counts. So an X11 Qt running beside a Wayland display still counts as Wayland
// here.
bool isWaylandSession() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        app != nullptr && QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return true;
    }
    return qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

std::unique_ptr<HotKeyBackend> makeHotKeyBackend() {
    if (isWaylandSession()) {
        // No program may grab keys on Wayland; the desktop's portal binds them where it can.
        QDBusConnection bus = SessionBus::connection();
        // The portal's name must already be registered on the session bus. Otherwise the
        // focus-only backend is chosen at once, rather than after a portal request has failed.
        if (bus.isConnected() && bus.interface() != nullptr &&
            bus.interface()->isServiceRegistered(
                QStringLiteral("org.freedesktop.portal.Desktop"))) {
            return std::make_unique<PortalHotKeyBackend>(bus, XkbKeyboardLayout::fromNames({}));
        }
        return std::make_unique<FocusHotKeyBackend>(
            QStringLiteral("Hot keys: this Wayland desktop has no portal for global hot keys; "
                           "they work while a Talvor window has focus"),
            XkbKeyboardLayout::fromNames({}));
    }
    QString why;
    // `open` fills `why` when it fails, and `why` is read only in that case.
    if (std::unique_ptr<X11HotKeyBackend> x11 = X11HotKeyBackend::open(&why)) {
        return x11;
    }
    return std::make_unique<UnavailableHotKeyBackend>(
        QStringLiteral("Hot keys: global hot keys need X11; ") + why +
        QStringLiteral(", so none are set"));
}

// A watcher whose netlink socket did not open is dropped, so the caller gets nullptr rather than a
// source that never reports.
std::unique_ptr<InterfaceChangeSource> makeInterfaceWatcher() {
    auto watcher = std::make_unique<NetlinkInterfaceWatcher>();
    if (!watcher->isWatching()) {
        return nullptr;
    }
    return watcher;
}

std::unique_ptr<SessionEventSource> makeSessionEvents() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        log(QStringLiteral("No system bus: sleep, wake and session changes will not be noticed"));
        return nullptr;
    }
    return std::make_unique<LogindSessionEvents>(bus);
}

std::unique_ptr<AppearanceSource> makeAppearanceSource() {
    QDBusConnection bus = SessionBus::connection();
    if (!bus.isConnected()) {
        log(
            QStringLiteral("No session bus: the desktop's light/dark setting is not known; "
                           "taken as light"));
        return nullptr;
    }
    return std::make_unique<PortalAppearanceSource>(bus);
}

}  // namespace

// Only factories are assigned here, not objects: the helpers above go in as function pointers, and
// lambdas cover constructors and calls that need arguments.
SystemServices linuxSystemServices() {
    SystemServices s;
    s.hotKeyBackend = makeHotKeyBackend;
    s.keyboardLayout = [](const QString& layout) -> std::shared_ptr<const KeyboardLayout> {
        return XkbKeyboardLayout::fromNames(layout);
    };
    s.windowManagerHints = [] { return std::make_unique<x11::X11WindowManagerHints>(); };
    s.workspace = []() -> std::unique_ptr<Workspace> { return XdgWorkspace::create(); };
    s.interfaceChanges = makeInterfaceWatcher;
    s.reachability = createSystemReachabilityProbe;
    s.sessionEvents = makeSessionEvents;
    s.appearanceSource = makeAppearanceSource;
    s.appearanceSetter = [] { return std::make_unique<DesktopAppearanceSetter>(); };
    s.timeZoneSetter = [] { return std::make_unique<TimedateZoneSetter>(); };
    // GStreamer's, in the media module.
    s.audioFileFormat = [] {
        MediaBackend* media = mediaBackend();
        // With no media backend loaded, audio files are taken as PCM WAV.
        return media != nullptr ? media->audioFileFormat() : AudioFileFormat::PcmWav;
    };
    s.audioFileWriter = [](const QString& path, double fileRate, int fileChannels,
                           int* status) -> std::unique_ptr<AudioFileWriter> {
        if (MediaBackend* media = mediaBackend()) {
            return media->createAudioFileWriter(path, fileRate, fileChannels, status);
        }
        *status = ENOSYS;
        return nullptr;
    };
    s.secretStore = [] { return std::make_unique<LibsecretStore>(); };
    s.desktopPanel = [] { return std::make_unique<StatusNotifierPanel>(SessionBus::connection()); };
    // Qt's fonts come from fontconfig on every Linux display; whoever reads its configuration
    // first keeps it for the process.
    s.loadFontConfiguration = [] { FcInit(); };
    return s;
}

}  // namespace talvor::platform
