#include "platform/shell/instance.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gio/gio.h>

namespace corvella::shell {
namespace {

constexpr const char* application_interface = "org.freedesktop.Application";
constexpr const char* introspection = R"(<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
  </interface>
</node>)";

// RequestName's flag and answers.
constexpr guint32 do_not_queue = 4;
constexpr guint32 primary_owner = 1;
constexpr guint32 already_owner = 4;

// How long a later start waits for the running copy to show its window.
constexpr int answer_limit_ms = 10000;
// The name can belong for a moment to a copy that is ending (or to this very process before a restart
// replaced its image): a later try finds it free.
constexpr int tries = 5;
constexpr gulong pause_between_tries_us = 100000;

std::function<void(const std::string&)>& activation_handler()
{
    static std::function<void(const std::string&)> handler;
    return handler;
}

// The object path that belongs to an application id: dots become slashes, dashes underscores.
std::string object_path_of(const std::string& identifier)
{
    std::string path = "/" + identifier;
    std::ranges::replace(path, '.', '/');
    std::ranges::replace(path, '-', '_');
    return path;
}

void handle_call(GDBusConnection* /*connection*/, const char* /*sender*/, const char* /*path*/,
                 const char* /*interface*/, const char* method, GVariant* parameters,
                 GDBusMethodInvocation* invocation, gpointer /*data*/)
{
    if (g_strcmp0(method, "Activate") != 0) {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
        return;
    }
    GVariant* platform_data = g_variant_get_child_value(parameters, 0);
    std::string startup_id;
    const char* id = nullptr;
    if (g_variant_lookup(platform_data, "desktop-startup-id", "&s", &id) && id != nullptr) {
        startup_id = id;
    }
    g_variant_unref(platform_data);
    if (const auto& handler = activation_handler()) {
        handler(startup_id);
    }
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

bool export_application(GDBusConnection* bus, const std::string& path, std::string& detail)
{
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &error);
    if (node == nullptr) {
        detail = error->message;
        g_error_free(error);
        return false;
    }
    static const GDBusInterfaceVTable vtable{handle_call, nullptr, nullptr, {}};
    const guint id = g_dbus_connection_register_object(bus, path.c_str(), node->interfaces[0], &vtable, nullptr,
                                                       nullptr, &error);
    g_dbus_node_info_unref(node);
    if (id == 0) {
        detail = error->message;
        g_error_free(error);
        return false;
    }
    return true;
}

// RequestName's answer, or nothing when the bus refused the call.
std::optional<guint32> request_name(GDBusConnection* bus, const std::string& identifier, std::string& detail)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", identifier.c_str(), do_not_queue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
        nullptr, &error);
    if (reply == nullptr) {
        detail = error->message;
        g_error_free(error);
        return std::nullopt;
    }
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    return answer;
}

enum class Asked { Shown, Gone, NoAnswer, Refused };

Asked ask_to_show(GDBusConnection* bus, const std::string& identifier, const std::string& path,
                  const std::string& startup_id, std::string& detail)
{
    GVariantBuilder platform_data;
    g_variant_builder_init(&platform_data, G_VARIANT_TYPE_VARDICT);
    if (!startup_id.empty()) {
        g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id.c_str()));
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, identifier.c_str(), path.c_str(), application_interface,
                                                  "Activate", g_variant_new("(a{sv})", &platform_data), nullptr,
                                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, answer_limit_ms, nullptr, &error);
    if (reply != nullptr) {
        g_variant_unref(reply);
        return Asked::Shown;
    }
    // The owner left between the two calls (ending, or disconnected before it answered).
    char* remote = g_dbus_error_get_remote_error(error);
    const std::string name = remote != nullptr ? remote : "";
    g_free(remote);
    detail = error->message;
    g_error_free(error);
    // Some peers end their error text with a line break.
    while (!detail.empty() && g_ascii_isspace(detail.back())) {
        detail.pop_back();
    }
    const bool gone = name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
        name == "org.freedesktop.DBus.Error.NameHasNoOwner" || name == "org.freedesktop.DBus.Error.NoReply";
    if (gone) {
        return Asked::Gone;
    }
    // An error that the holder sent (no such object, interface or method): a copy of ours answers
    // Activate with nothing but success, so this holder is some other program. Silence is no answer.
    return name.empty() ? Asked::NoAnswer : Asked::Refused;
}

// The process that holds `identifier` and its program file, as far as the bus and /proc tell.
struct Holder {
    guint32 pid = 0;
    std::string program; // empty when it cannot be read
};

std::optional<Holder> holder_of(GDBusConnection* bus, const std::string& identifier)
{
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
        g_variant_new("(s)", identifier.c_str()), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr);
    if (reply == nullptr) {
        return std::nullopt;
    }
    Holder holder;
    g_variant_get(reply, "(u)", &holder.pid);
    g_variant_unref(reply);
    const std::string link = "/proc/" + std::to_string(holder.pid) + "/exe";
    if (char* program = g_file_read_link(link.c_str(), nullptr); program != nullptr) {
        holder.program = program;
        g_free(program);
    }
    return holder;
}

// "process 1234 (/usr/bin/program)", for telling the user what to look for.
std::string describe(const std::optional<Holder>& holder)
{
    if (!holder) {
        return "an unknown process";
    }
    return "process " + std::to_string(holder->pid) + (holder->program.empty() ? "" : " (" + holder->program + ")");
}

// Whether `program` is a file of the same name as this process's own. A copy of ours may run from another
// folder, or from a file an update has since replaced ("... (deleted)").
bool same_program_as_ours(std::string program)
{
    constexpr std::string_view replaced = " (deleted)";
    char* own = g_file_read_link("/proc/self/exe", nullptr);
    if (own == nullptr) {
        return true;
    }
    std::string ours = own;
    g_free(own);
    for (std::string* path : {&program, &ours}) {
        if (path->ends_with(replaced)) {
            path->resize(path->size() - replaced.size());
        }
    }
    const auto file_name = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    return file_name(program) == file_name(ours);
}

} // namespace

InstanceClaim claim_instance(const std::string& identifier, const std::string& startup_id)
{
    using Outcome = InstanceClaim::Outcome;
    GError* error = nullptr;
    // Kept for the life of the process: the name goes with the connection.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        InstanceClaim alone{Outcome::First, std::string("no session bus: ") + error->message};
        g_error_free(error);
        return alone;
    }
    const std::string path = object_path_of(identifier);
    std::string detail;
    // Exported before the name is taken, so that whoever finds the name finds the object.
    if (!export_application(bus, path, detail)) {
        return {Outcome::First, "cannot offer the window to later starts: " + detail};
    }
    for (int attempt = 0; attempt < tries; ++attempt) {
        if (attempt > 0) {
            g_usleep(pause_between_tries_us);
        }
        const auto answer = request_name(bus, identifier, detail);
        if (!answer) {
            return {Outcome::First, "cannot claim " + identifier + " on the session bus: " + detail};
        }
        if (*answer == primary_owner || *answer == already_owner) {
            return {Outcome::First, {}};
        }
        switch (ask_to_show(bus, identifier, path, startup_id, detail)) {
        case Asked::Shown:
            return {Outcome::Shown, {}};
        case Asked::NoAnswer: {
            // Silence alone does not tell a hung copy of ours from another program: its program file does.
            const auto holder = holder_of(bus, identifier);
            if (holder && !holder->program.empty() && !same_program_as_ours(holder->program)) {
                return {Outcome::HeldByAnother, "held by " + describe(holder) + ", which does not answer: " + detail};
            }
            return {Outcome::NoAnswer, detail};
        }
        case Asked::Refused:
            return {Outcome::HeldByAnother, "held by " + describe(holder_of(bus, identifier)) + ": " + detail};
        case Asked::Gone:
            break;
        }
    }
    return {Outcome::NoAnswer, detail};
}

void on_instance_activated(std::function<void(const std::string& startup_id)> handler)
{
    activation_handler() = std::move(handler);
}

} // namespace corvella::shell
