/*
 * Turns DER bytes into certificates only when the loaded network module recognizes them, and
 * judges a server by handing the pinned certificates to the module's chain check as anchors.
 * evaluateTrust maps the module's answer to a status and a TrustResult. handleChallenge accepts
 * only a successful status with Proceed or Unspecified, and records refused hosts in a set shared
 * by copies so each host's refusal is logged once.
 */
#include "kit/network/TRLCertificatePinner.h"

#include "kit/KitLog.h"
#include "kit/network/NetworkModule.h"

namespace talvor::kit {

std::optional<TRLCertificate> TRLCertificate::withData(const std::string& der) {
    const net::NetworkModule* module = net::networkModule();
    // Without the network module every call returns none.
    if (module == nullptr || !module->isCertificate(der)) {
        return std::nullopt;
    }
    return TRLCertificate(der);
}

TRLCertificatePinner::TRLCertificatePinner(std::vector<TRLCertificate> certificates)
    : certificates_(std::move(certificates)) {}

TRLCertificatePinner::Evaluation TRLCertificatePinner::evaluateTrust(
    const ServerTrust& trust) const {
    if (certificates_.empty()) {
        return {true, TrustResult::Invalid};
    }
    const net::NetworkModule* module = net::networkModule();
    // No module to check with: a failed status, which handleChallenge refuses.
    if (module == nullptr) {
        return {false, TrustResult::FatalTrustFailure};
    }
    std::vector<std::string> anchors;
    anchors.reserve(certificates_.size());
    for (const auto& pinned : certificates_) {
        anchors.push_back(pinned.data());
    }
    // Only Trusted leads to acceptance; Untrusted gives a successful status that is still refused,
    // and Failed, like any value the switch does not list, falls through to a fatal failure.
    switch (module->checkChain(trust, anchors)) {
        case net::ChainCheck::Trusted:
            return {true, TrustResult::Unspecified};
        case net::ChainCheck::Untrusted:
            return {true, TrustResult::Invalid};
        case net::ChainCheck::Failed:
            break;
    }
    return {false, TrustResult::FatalTrustFailure};
}

bool TRLCertificatePinner::handleChallenge(const ServerTrust& trust) const {
    const Evaluation evaluation = evaluateTrust(trust);
    const bool accepted =
        evaluation.statusSuccess && (evaluation.result == TrustResult::Proceed ||
                                     evaluation.result == TrustResult::Unspecified);
    if (!accepted) {
        bool first = false;
        {
            std::lock_guard lock(refused_->mutex);
            // insert reports true only for a host not seen before, so a later refusal of the same
            // host skips the log.
            first = refused_->hosts.insert(trust.host).second;
        }
        if (first) {
            log("[Trellis] Refused " + (trust.host.empty() ? std::string("a server") : trust.host) +
                ": its certificate chain does not lead to a root of ServicePinnedCertificates "
                "for that name; nothing is sent to it");
        }
    }
    return accepted;
}

}  // namespace talvor::kit
