/*
 * Starts a program, waits for it to end and turns the outcome into true or an error text. Adding
 * and deleting an address are each one such run, with "address/prefix" and the device as
 * arguments.
 */
#include "hostsim/address_mover.h"

#include <glib.h>

namespace tavrin::hostsim {

bool RunProgram(const std::vector<std::string>& argv, std::string& error) {
    std::vector<gchar*> args;
    // The array borrows argv's text and needs a closing null; argv outlives the call, which
    // returns after the child has ended.
    for (const std::string& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
    args.push_back(nullptr);
    gchar* err = nullptr;
    gint status = 0;
    GError* spawnError = nullptr;
    const bool spawned =
        g_spawn_sync(nullptr, args.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                     nullptr, nullptr, nullptr, &err, &status, &spawnError);
    if (!spawned) {
        error = spawnError->message;
        g_error_free(spawnError);
        return false;
    }
    // Having been started is not enough: a program that ran but exited with a status other than 0
    // also gives false.
    const bool ok = g_spawn_check_wait_status(status, nullptr);
    if (!ok) error = err != nullptr ? err : "failed";
    g_free(err);
    while (!error.empty() && (error.back() == '\n')) error.pop_back();
    return ok;
}

bool AddAddress(const std::string& iface, const std::string& address, int prefix,
                std::string& error) {
    return RunProgram({"ip", "addr", "add", address + "/" + std::to_string(prefix), "dev", iface},
                      error);
}

bool DeleteAddress(const std::string& iface, const std::string& address, int prefix,
                   std::string& error) {
    return RunProgram({"ip", "addr", "del", address + "/" + std::to_string(prefix), "dev", iface},
                      error);
}

}  // namespace tavrin::hostsim
