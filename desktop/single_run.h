// One run of a product's setup at a time: the installer and the uninstaller of the
// same product (by its AppId, desktop/installation.h) take one named mutex for the
// whole run, so that two runs never interleave their writes and removals. The
// second run does not wait: it ends with exitAlreadyRunning, which deployment tools
// know as "retry later".
//
// The mutex lives in the Global namespace, so that runs in two sessions (a service
// and a signed-in user) see each other too; it is let go when the process ends.
#pragma once

// Takes the product's mutex. Returns 1 when this is the only run, 0 when another
// run holds it (or it could not be made: then running on could interleave).
int claimSingleRun(void);

// The mutex's name for appId into name: "Global\SetupRun-" and appId with every
// backslash (which the namespace would take for a path) made "_". Cut to size.
void singleRunName(const char* appId, char* name, unsigned size);
