#pragma once
// Document opening wired into the application: the launch command line,
// second starts, and the release when the page is ready.
#include <string>
#include <vector>

#include "app/desktop_app.hpp"
#include "opening/open_queue.hpp"

namespace qb::app {

// Each batch as one task on the blocking pool, announcing to window "main".
opening::SpawnDelivery spawnOpenDelivery(App& app);

// Part of the setup step: queues the workspace paths of the program's own
// command line (source "association"), relative ones against the current
// working directory.
void pushLaunchDocuments(App& app);

// The second-launch callback, on the main thread: raises window "main",
// then queues the documents of the other command line (source
// "second-instance") against its working directory.
void onSecondInstance(App& app, const std::vector<std::string>& arguments, const std::string& working_directory);

// The handshake's release: marks the queue ready and delivers what waited.
void releaseOpenQueue(App& app);

}  // namespace qb::app
