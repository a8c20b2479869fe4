#pragma once
// What the web engine's page process may do outside the page: it is never
// opened to a remote inspector from the environment.

namespace qb::platform::gtk {

// Removes the environment variables with which WebKit would open the page
// to a remote inspector or a WebDriver session from outside. Called before
// any thread starts, in a program that was not started for automation
// (WebDriver hands its own session in through one of them).
void dropRemoteInspectorVariables();

}  // namespace qb::platform::gtk
