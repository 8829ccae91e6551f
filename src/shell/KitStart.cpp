/*
 * Connects the application to the kit libraries before and after they start. toKitValue converts
 * stored preference values into the kits' plist values, so that KitApplicationDefaults can serve
 * the application's defaults to them. startKits installs the kits' hooks in order (tally
 * controller, bundle info, defaults, log, main-queue executor, crash prompt) before loading
 * Trellis. It then stops with one log line when the bundle has no "Trellis" dictionary; otherwise
 * it starts the crash kit and the analytics, and forwards activation and sharing-choice changes.
 * kitsApplicationWillTerminate gives the kits a short final flush.
 */
#include "KitStart.h"

#include "CrashReportPrompt.h"
#include "crash/Wreckord.h"
#include "kit/AnalyticsHandOff.h"
#include "kit/DispatchQueue.h"
#include "kit/HostApplication.h"
#include "kit/InfoDictionary.h"
#include "kit/KitConsent.h"
#include "kit/KitLog.h"
#include "kit/KitRegistry.h"
#include "kit/MainBundle.h"
#include "kit/NotificationCenter.h"
#include "kit/TLYTallyController.h"
#include "kit/Trellis.h"
#include "platform/Date.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Preferences.h"
#include "platform/UserDefaults.h"
#include "prefs/PrefsKeys.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>

#include <memory>

namespace talvor {

// Every integer type becomes a signed 64-bit value, so QVariant(3u) becomes 3. A single
// unconvertible element anywhere in a list or map makes the whole value nullopt rather than a
// partial one.
std::optional<kit::PlistValue> toKitValue(const QVariant& value) {
    switch (value.typeId()) {
        case QMetaType::Bool:
            return kit::PlistValue(value.toBool());
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            return kit::PlistValue(static_cast<std::int64_t>(value.toLongLong()));
        case QMetaType::Double:
        case QMetaType::Float:
            return kit::PlistValue(value.toDouble());
        case QMetaType::QString:
            return kit::PlistValue(value.toString().toStdString());
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            return kit::PlistValue(kit::PlistData(bytes.begin(), bytes.end()));
        }
        case QMetaType::QDateTime:
            // Dates are handed over as seconds from the Date reference date.
            return kit::PlistValue(kit::PlistDate{
                Date::fromQDateTime(value.toDateTime()).timeIntervalSinceReferenceDate()});
        case QMetaType::QVariantList: {
            kit::PlistArray array;
            for (const QVariant& item : value.toList()) {
                auto converted = toKitValue(item);
                if (!converted) {
                    return std::nullopt;
                }
                array.push_back(std::move(*converted));
            }
            return kit::PlistValue(std::move(array));
        }
        case QMetaType::QVariantMap: {
            kit::PlistDictionary dictionary;
            const QVariantMap map = value.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) {
                auto converted = toKitValue(it.value());
                if (!converted) {
                    return std::nullopt;
                }
                dictionary.emplace(it.key().toStdString(), std::move(*converted));
            }
            return kit::PlistValue(std::move(dictionary));
        }
        // Any other stored type is invisible to the kits.
        default:
            return std::nullopt;
    }
}

std::optional<kit::PlistValue> KitApplicationDefaults::objectForKey(const std::string& key) const {
    const QVariant value =
        platform::UserDefaults::standard().objectForKey(QString::fromStdString(key));
    // A missing key gives an invalid QVariant and so nullopt, the same as an unsupported type.
    return value.isValid() ? toKitValue(value) : std::nullopt;
}

void KitApplicationDefaults::removeObjectForKey(const std::string& key) {
    platform::UserDefaults::standard().removeObjectForKey(QString::fromStdString(key));
}

bool KitApplicationDefaults::synchronize() {
    return platform::UserDefaults::standard().synchronize();
}

namespace {

// The application's activation, as the kits hear of it.
void forwardActivationToKits() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // A QCoreApplication without a GUI has no activation states, so nothing is forwarded.
    if (app == nullptr) {
        return;
    }
    QObject::connect(app, &QGuiApplication::applicationStateChanged, app,
                     [active = false](Qt::ApplicationState state) mutable {
                         const bool now = state == Qt::ApplicationActive;
                         if (now == active) {
                             return;
                         }
                         active = now;
                         if (now) {
                             kit::hostApplicationDidBecomeActive();
                         } else {
                             kit::hostApplicationWillResignActive();
                         }
                     });
}

// The user's choice about sharing, as the kits hear of its changes: at once, on the thread
// that stored it, so that a crash right after is recorded with it.
void forwardSharingChoiceToKits() {
    // Static so that the observation stays registered for the program's life; a second call
    // replaces the first one instead of adding another.
    static platform::Observation observation;
    observation = platform::NotificationCenter::defaultCenter().addObserver(
        keys::ShareDataWithServiceChangedNotification, QVariant(),
        [](const platform::Notification&) {
            kit::NotificationCenter::defaultCenter().post(kit::TRLDataSharingDidChangeNotification);
        });
}

}  // namespace

void kitsApplicationWillTerminate() {
    // Short: a quit by signal must end within a second; what is not sent goes next time.
    kit::hostApplicationWillTerminate(std::chrono::milliseconds(700));
}

// The setters come before Trellis::load so that the kits find the host's bundle info, defaults,
// log and executor from their start.
void startKits() {
    // Whoever starts the analytics (the crash kit or this), they run this engine.
    kit::TLYTallyController::installAsTallyController();
    // The application version fills both the short and the build version.
    const std::string version = QCoreApplication::applicationVersion().toStdString();
    kit::MainBundle::setBaseInfo({
        {"CFBundleIdentifier", platform::kMainBundleIdentifier.toStdString()},
        {"CFBundleName", QCoreApplication::applicationName().toStdString()},
        {"CFBundleShortVersionString", version},
        {"CFBundleVersion", version},
    });
    kit::ApplicationDefaults::setStandard(std::make_shared<KitApplicationDefaults>());
    // The kit's lines join the application's log, with its time stamps and destination.
    kit::setLogSink([](std::string_view line) {
        platform::log(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    });
    // The kits' main-queue work runs on the application's loop.
    kit::DispatchQueue::setMainExecutor([](kit::DispatchQueue::Work work) {
        // Queued on the application object, so kit work posted from any thread runs on that
        // object's thread, inside the event loop.
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work),
                                  Qt::QueuedConnection);
    });
    // The crash kit asks through this prompt before sending a report.
    crash::WRKCrashReportingController::setPermissionPrompt(askBeforeSendingCrashReport);
    kit::KitRegistry::shared().add(kit::KitClass::of<crash::Wreckord>());
    kit::Trellis::load();
    // The usual case for a build without a service: said once, in the user's terms, rather
    // than as the kit's refusal of a missing configuration.
    const kit::PlistValue* config = kit::MainBundle::main()->objectForInfoDictionaryKey("Trellis");
    if (config == nullptr || config->dictionary() == nullptr) {
        // An empty path means the Info.plist place could not be found, and the log says so instead
        // of naming a path.
        const std::filesystem::path place = kit::mainBundleInfoPlistPlace();
        platform::log(
            QStringLiteral("Crash reports and usage statistics are off: no service key is "
                           "installed (%1 with a \"Trellis\" entry).")
                .arg(place.empty() ? QStringLiteral("talvor/Info.plist in the program's data "
                                                    "folder, which cannot be found without /proc")
                                   : QFile::decodeName(place.c_str())));
        return;
    }
    // A failure while starting any kit turns off the rest of this block but not the application;
    // it only leaves a log line.
    try {
        kit::Trellis::with({&kit::KitClass::of<crash::Wreckord>()});
        // After the crash kit (which may have started them already, with its hand-off).
        kit::startAnalytics(std::nullopt);
        forwardActivationToKits();
        forwardSharingChoiceToKits();
    } catch (const std::exception& e) {
        platform::log(QStringLiteral("Crash reports and usage statistics are off: %1")
                          .arg(QString::fromUtf8(e.what())));
    }
}

}  // namespace talvor
