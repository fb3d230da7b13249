// Giving a server whose administrators were all lost (removed, demoted or
// their passwords forgotten) an administrator again, on the server's own
// machine: the command edits the configuration file itself, so it needs
// what only root (or the service's own user) has there.
//
// RecoverAdministrator, from the server's settings file:
//  1. reads the configuration password the settings name (else
//     VORTAQ_CONFIG_PASSWORD, else the default) and the configuration
//     file, which must exist and be readable under it;
//  2. refuses unless this process runs as root or as the file's owner, and
//     while the server answers on a port of its settings (a running server
//     would write its own copy over the change);
//  3. makes User an administrator with the password NewPassword gives
//     (asked only once 1 and 2 passed), adding User when missing and
//     keeping the rest of an existing User but a limit of 0 connections,
//     which becomes the default one (the user must be able to log in);
//  4. saves the file as the server does (its previous copy kept as
//     ".scb") and, run as root, gives both files back to the owner, group
//     and mode the configuration file had, so the service can read them.
// False with Error (what to do about it) when anything fails; nothing is
// changed then.
#pragma once

#include <functional>
#include <string>

namespace vortaq {

bool RecoverAdministrator(const std::string& SettingsPath, const std::string& User,
                          const std::function<std::string()>& NewPassword, std::string& Done,
                          std::string& Error);

}  // namespace vortaq
