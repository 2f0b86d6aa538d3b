// SPDX-License-Identifier: Apache-2.0
// How the repository appears in output: its address without the account that a
// "http://user:password@host/FM/" address carries, and the line of a repository problem. Every
// refusal line, batch log, summary and listing that names the repository goes through these.
#pragma once

#include <string>

#include "repository/repository_trust.h"

namespace camlift {

// The address as it may be shown: "http://***@host/FM/" for one with an account.
std::string ShownRepositoryUrl(const std::string& url);
// The language text of the problem's key with its values filled in, followed by its detail (an
// address, libcurl's reason); values and detail without account and control characters. Empty
// when the problem has no key.
std::string RepositoryProblemText(const TRepositoryProblem& problem);

}  // namespace camlift
