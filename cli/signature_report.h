#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "signature/signature_verdict.h"

namespace updater::cli {

// How inspect and flash show a package's signature. `checked`: a trusted key was configured, so
// the verdict counts; otherwise only the signer it names is shown, unverified.
std::string SignatureAsText(const signature::SignatureVerdict& verdict, bool checked);
nlohmann::json SignatureAsJson(const signature::SignatureVerdict& verdict, bool checked);

}  // namespace updater::cli
