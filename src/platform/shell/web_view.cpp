#include "platform/shell/web_view.hpp"

#include "base/dirs.hpp"
#include "platform/shell/bridge_script.hpp"
#include "platform/shell/resources.hpp"

namespace corvella::shell {
namespace {

constexpr const char* scheme = "corvella";

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message)
{
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Pages come from the resources built into the program, decompressed on request. No
// Content-Security-Policy header is sent.
void serve_resource(WebKitURISchemeRequest* request, gpointer /*data*/)
{
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") {
        path = "/index.html";
    }
    const EmbeddedResource* resource = find_resource(path);
    if (resource == nullptr) {
        finish_with_error(request, path + " not found");
        return;
    }
    auto plain = decompress(*resource);
    if (!plain) {
        finish_with_error(request, path + ": " + plain.error());
        return;
    }
    auto* bytes_owner = new std::string(std::move(*plain));
    GBytes* bytes = g_bytes_new_with_free_func(bytes_owner->data(), bytes_owner->size(),
                                               [](gpointer owner) { delete static_cast<std::string*>(owner); },
                                               bytes_owner);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    const std::string media_type(resource->media_type);
    webkit_uri_scheme_response_set_content_type(response, media_type.c_str());
    // The page sees these as the response's headers; no Content-Security-Policy among them.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", media_type.c_str());
    soup_message_headers_append(headers, "Content-Length", std::to_string(g_bytes_get_size(bytes)).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The page may only move within the program's own origin, frames included; new windows are refused.
gboolean decide_policy(WebKitWebView* /*view*/, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer /*data*/)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !is_own_page(uri != nullptr ? uri : "")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

gboolean on_bridge_message(WebKitUserContentManager* /*manager*/, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data)
{
    // The bridge sends each request as JSON text. Anything else is not a request, and is not written out
    // as JSON here: that walk has no bound on its depth.
    std::string message = "null";
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        message = text != nullptr ? text : "null";
        g_free(text);
    }
    (*static_cast<BridgeReceiver*>(data))(std::move(message), reply, jsc_value_get_context(value));
    return TRUE;
}

void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world)
{
    const std::string allowed = std::string(origin) + "/*";
    const char* const allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript* script =
        world != nullptr
            ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow_list, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

} // namespace

bool is_own_page(std::string_view uri)
{
    return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

WebKitWebContext* make_web_context(const std::string& identifier)
{
    std::string data_folder;
    std::string cache_folder;
    if (auto local = dirs::local_app_data()) {
        data_folder = (*local / identifier / "webview").string();
        cache_folder = (*local / identifier / "webview-cache").string();
    }
    WebKitWebsiteDataManager* manager = data_folder.empty()
        ? webkit_website_data_manager_new_ephemeral()
        : webkit_website_data_manager_new("base-data-directory", data_folder.c_str(), "base-cache-directory",
                                          cache_folder.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // One local page and no browsing: no back-forward cache and the smallest memory caches.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, scheme, serve_resource, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), scheme);
    return context;
}

WebKitWebView* make_web_view(WebKitWebContext* context, const config::WindowEntry& entry, bool automation,
                             BridgeReceiver* receiver)
{
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, bridge_handler, bridge_world);
    g_signal_connect(manager, (std::string("script-message-with-reply-received::") + bridge_handler).c_str(),
                     G_CALLBACK(on_bridge_message), receiver);
    add_script(manager, std::string(bridge_script), bridge_world);
    // The operating system's name, which the page reads at load.
    add_script(manager, "window.__CORVELLA_PLATFORM__ = 'linux';", nullptr);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              manager, "is-controlled-by-automation", automation, nullptr));
    g_object_unref(manager);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    // Without a GPU the accelerated renderer only costs memory. Under automation it stays: WebDriver's
    // screenshot waits for the next frame, and without it a page at rest never paints one.
    if (!automation) {
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    if (entry.user_agent) {
        webkit_settings_set_user_agent(settings, entry.user_agent->c_str());
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    return view;
}

void reply_json(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& json)
{
    // As text, which the bridge parses: cheaper to carry than the value built here.
    JSCValue* value = jsc_value_new_string(context, json.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
}

} // namespace corvella::shell
