// The sample card: a dozen generated pictures that the simulated camera serves when no card
// folder is named, made on first use so that nothing binary lives in the sources.
#pragma once

#include <string>

namespace host {

// Beside camhost in the build tree, so each build has its own; in the user's cache folder for an
// installed camhost. Deleting it brings a fresh one on the next run.
std::string SampleCardFolder();

// Runs the generator unless the folder exists. The card appears complete or not at all, also
// with several camhost runs starting at once.
bool EnsureSampleCard(const std::string& folder, const std::string& generator, std::string& error);

}  // namespace host
