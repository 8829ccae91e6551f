// The position module: LocationService on Qt Positioning, whose GeoClue 2 back end asks the
// desktop.
#include "platform/LocationService.h"

#include <QGeoPositionInfoSource>
#include <QObject>

namespace talvor::platform {
namespace {

// Authorization is inferred from events rather than asked for: it starts NotDetermined, becomes
// Authorized on a position and Denied on an access error.
class QtLocationService : public QObject, public LocationService {
  public:
    explicit QtLocationService(QGeoPositionInfoSource* source) : source_(source) {
        // Parented to the service, so the source is deleted with it.
        source_->setParent(this);
        connect(source_, &QGeoPositionInfoSource::positionUpdated, this,
                [this](const QGeoPositionInfo& info) {
                    // Reported only on a change, so a stream of positions does not repeat the
                    // callback; a position after Denied turns it back to Authorized.
                    if (authorization_ != Authorization::Authorized) {
                        setAuthorization(Authorization::Authorized);
                    }
                    // Invalid positions are dropped, and every delegate callback is optional.
                    if (delegate_.didUpdateLocation && info.isValid()) {
                        delegate_.didUpdateLocation(info.coordinate().latitude(),
                                                    info.coordinate().longitude());
                    }
                });
        connect(
            source_, &QGeoPositionInfoSource::errorOccurred, this,
            [this](QGeoPositionInfoSource::Error error) {
                // An access error reaches the delegate only as Denied; other errors go to
                // didFailWithError with their numeric code.
                if (error == QGeoPositionInfoSource::AccessError) {
                    setAuthorization(Authorization::Denied);
                } else if (delegate_.didFailWithError) {
                    delegate_.didFailWithError(
                        QStringLiteral("position source error %1").arg(static_cast<int>(error)));
                }
            });
    }

    // Always claims enabled; whether positions arrive depends on the source.
    bool locationServicesEnabled() const override { return true; }
    void setDelegate(Delegate delegate) override { delegate_ = std::move(delegate); }
    void startUpdatingLocation() override { source_->startUpdates(); }
    void stopUpdatingLocation() override { source_->stopUpdates(); }

  private:
    void setAuthorization(Authorization status) {
        authorization_ = status;
        if (delegate_.didChangeAuthorization) {
            delegate_.didChangeAuthorization(status);
        }
    }

    QGeoPositionInfoSource* source_;
    Delegate delegate_;
    Authorization authorization_ = Authorization::NotDetermined;
};

}  // namespace
}  // namespace talvor::platform

extern "C" talvor::platform::LocationService* talvor_position_service() {
    QGeoPositionInfoSource* source = QGeoPositionInfoSource::createDefaultSource(nullptr);
    // Null when Qt has no default position source.
    return source == nullptr ? nullptr : new talvor::platform::QtLocationService(source);
}
