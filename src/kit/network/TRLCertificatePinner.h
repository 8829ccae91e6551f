#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kit/network/WRKURLSession.h"

// Accepts a server only when its certificate chain ends, by standard path validation, in
// one of a fixed set of root certificates; the system's roots do not count.
namespace talvor::kit {

// A certificate made from DER bytes.
class TRLCertificate {
  public:
    // None when the bytes are not a DER certificate.
    static std::optional<TRLCertificate> withData(const std::string& der);
    const std::string& data() const { return der_; }

  private:
    explicit TRLCertificate(std::string der) : der_(std::move(der)) {}
    std::string der_;
};

class TRLCertificatePinner {
  public:
    enum class TrustResult {
        Invalid,
        Proceed,
        Unspecified,
        RecoverableTrustFailure,
        FatalTrustFailure
    };
    struct Evaluation {
        bool statusSuccess = false;
        TrustResult result = TrustResult::Invalid;
    };

    explicit TRLCertificatePinner(std::vector<TRLCertificate> certificates);
    static std::optional<TRLCertificate> createCertificationWithData(const std::string& der) {
        return TRLCertificate::withData(der);
    }

    const std::vector<TRLCertificate>& certificates() const { return certificates_; }
    // With no pinned certificates: success with an invalid result (so refused).
    Evaluation evaluateTrust(const ServerTrust& trust) const;
    // Whether the server is accepted. A refusal is logged once per server (its host) for
    // the pinner and its copies: every upload to it asks again.
    bool handleChallenge(const ServerTrust& trust) const;

  private:
    // The hosts whose refusal was logged, shared by the copies.
    struct Refused {
        std::mutex mutex;
        std::set<std::string> hosts;
    };

    std::vector<TRLCertificate> certificates_;
    std::shared_ptr<Refused> refused_ = std::make_shared<Refused>();
};

}  // namespace talvor::kit
