// The web view: its storage under the app's identifier, the app's own
// scheme served from the asset table, the script channel the bridge listens
// on, and what links, new windows and the context menu may do.
#include <cstdio>
#include <memory>

#include "config.h"
#include "hooks/hooks.h"
#include "link_policy.h"
#include "media_policy.h"
#include "page_script.h"
#include "platform/gtk/gtk_platform.h"

namespace quelvo::gtk {

Result<void> GtkPlatform::create_web_view(const std::string& page_script) {
  // The view's persistent data and cache are rooted at user_dir of the XDG data and cache
  // directories; the context keeps its own reference, so the local one is dropped.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", user_dir(g_get_user_data_dir()).c_str(), "base-cache-directory",
      user_dir(g_get_user_cache_dir()).c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (!context_) return fail("the web view context cannot be created");
  const std::string scheme(config::kScheme);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // As a secure scheme, its pages get a secure context; with CORS enabled, they may fetch from it.
  // Every request on the scheme goes to on_scheme_request with this as its data.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &GtkPlatform::on_scheme_request, this, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The script runs only in the top frame and before any of the page's own scripts, so what it
  // defines is in place when the page starts.
  WebKitUserScript* script = webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  // The detailed signal name ties the handler to kBridgeChannel alone; the handler is connected
  // before the channel is registered, so no message can go unheard.
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kBridgeChannel).c_str(),
                   G_CALLBACK(&GtkPlatform::on_bridge_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeChannel, nullptr);

  WebKitSettings* settings = webkit_settings_new();
  // Developer tools, windows opened by script and swipe history gestures are all switched off.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, hooks::verbose_console());
  // voice notes: the page may ask for the microphone (each request is decided in on_permission_request)
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Fake capture devices replace the real ones only when a hook asks for them.
  if (hooks::mock_capture_devices()) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                       content, "settings", settings, nullptr));
  // The view now holds the settings and the content manager, so the local references go.
  g_object_unref(settings);
  g_object_unref(content);
  if (!view_) return fail("the web view cannot be created");
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkPlatform::on_decide_policy), this);
  // Returning null refuses every new window; new-window navigations are already decided in
  // on_decide_policy.
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;  // the page never opens windows of its own
                   }),
                   nullptr);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&GtkPlatform::on_context_menu), nullptr);
  g_signal_connect(view_, "permission-request", G_CALLBACK(&GtkPlatform::on_permission_request), nullptr);
  g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer self) {
                     // Runs on every finished load, including the reload after a crashed web
                     // process.
                     if (e == WEBKIT_LOAD_FINISHED) hooks::page_loaded(*static_cast<GtkPlatform*>(self));
                   }),
                   this);
  g_signal_connect(view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer self) {
                     auto* me = static_cast<GtkPlatform*>(self);
                     // Nobody is left to answer a close request.
                     if (me->close_timer_) return me->quit();
                     // Otherwise bring the page back rather than leave a
                     // blank window; the data is in the storage already.
                     webkit_web_view_reload(view);
                   }),
                   this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&GtkPlatform::on_button_press), this);
  return {};
}

// Answers every request on the app scheme: a URI that fails is_app_url is refused with a not-found
// error, and a request without a path is served as "/".
void GtkPlatform::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* me = static_cast<GtkPlatform*>(self);
  auto refuse = [request](const std::string& why) {
    GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
  };
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_app_url(uri ? uri : "")) return refuse("unknown host");
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  auto served = me->serve_(path ? path : "/");
  if (!served) return refuse(served.error());
  // The body moves to the heap and the GBytes deletes it through its free function, so the stream
  // reads it in place for as long as it needs without a copy.
  auto* owned = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  // The size is read before the local reference to the bytes is dropped; the stream keeps its own.
  gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  // Served content always gets status 200; failures from serve_ go through refuse instead.
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// A message is accepted only as a string from a page whose current URI passes is_app_url; it then
// goes with a Responder to dispatch_, which may answer at once or later.
gboolean GtkPlatform::on_bridge_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                        gpointer self) {
  auto* me = static_cast<GtkPlatform*>(self);
  // The reply is referenced so it outlives this handler; each path releases it exactly once,
  // through finish_error or through the first Responder call.
  webkit_script_message_reply_ref(reply);
  auto finish_error = [reply](const std::string& msg) {
    webkit_script_message_reply_return_error_message(reply, msg.c_str());
    webkit_script_message_reply_unref(reply);
  };
  // Only the app's own page speaks to the shell.
  const gchar* uri = me->view_ ? webkit_web_view_get_uri(me->view_) : nullptr;
  if (!uri || !is_app_url(uri)) {
    finish_error("the shell bridge is only available to the app's own page");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    finish_error("malformed bridge call");
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  std::string message(text);
  g_free(text);
  // The JS context is referenced for an answer that may come later and is released when the
  // Responder answers.
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // Shared by both lambdas and every copy of the Responder: the first answer wins, later calls of
  // either do nothing, and the reply is never released twice.
  auto state = std::make_shared<bool>(false);  // answered yet
  Responder respond{[reply, js, state](const nlohmann::json& result) {
                      if (*state) return;
                      *state = true;
                      JSCValue* v = jsc_value_new_string(js, result.dump().c_str());
                      webkit_script_message_reply_return_value(reply, v);
                      g_object_unref(v);
                      webkit_script_message_reply_unref(reply);
                      g_object_unref(js);
                    },
                    [reply, js, state](const std::string& error) {
                      if (*state) return;
                      *state = true;
                      webkit_script_message_reply_return_error_message(reply, error.c_str());
                      webkit_script_message_reply_unref(reply);
                      g_object_unref(js);
                    }};
  me->dispatch_(message, respond);
  // TRUE tells WebKit the message was handled and the reply will be sent.
  return TRUE;
}

gboolean GtkPlatform::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer self) {
  auto* me = static_cast<GtkPlatform*>(self);
  // Response decisions are left to WebKit's default by returning FALSE.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  LinkClick click;
  // A request without a URI reaches decide_link with an empty URL.
  click.url = webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
  click.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  click.button = static_cast<int>(webkit_navigation_action_get_mouse_button(action));
  guint mods = webkit_navigation_action_get_modifiers(action);
  click.ctrl = mods & GDK_CONTROL_MASK;
  click.shift = mods & GDK_SHIFT_MASK;
  click.alt = mods & GDK_MOD1_MASK;
  click.meta = mods & (GDK_META_MASK | GDK_SUPER_MASK);
  click.user_gesture = webkit_navigation_action_is_user_gesture(action);
  // Reloads and history moves of the app's own page are ordinary.
  if (!click.new_window && webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    click.button = 0;
    click.ctrl = click.shift = false;
  }
  switch (decide_link(click)) {
    case LinkAction::kFollow:
      webkit_policy_decision_use(decision);
      break;
    case LinkAction::kOpenExternal:
      // The navigation is refused before the external open; a failure to open is only printed to
      // stderr.
      webkit_policy_decision_ignore(decision);
      me->open_external(click.url, [](Result<void> opened) {
        if (!opened) std::fprintf(stderr, "%s\n", opened.error().c_str());
      });
      break;
    case LinkAction::kIgnore:
      webkit_policy_decision_ignore(decision);
      break;
  }
  // TRUE means every handled decision was taken here.
  return TRUE;
}

// Requests of any other kind reach grant_permission with only the page URL filled in here.
gboolean GtkPlatform::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  PermissionAsk ask;
  const char* uri = webkit_web_view_get_uri(view);
  ask.page_url = uri ? uri : "";
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    ask.kind = PermissionKind::kUserMedia;
    ask.audio = webkit_user_media_permission_is_for_audio_device(media);
    ask.video = webkit_user_media_permission_is_for_video_device(media);
    ask.display = webkit_user_media_permission_is_for_display_device(media);
  }
  // Every request is answered here: nothing is left to a default that might grant it.
  if (grant_permission(ask)) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  return TRUE;
}

gboolean GtkPlatform::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                                      gpointer) {
  // Navigation entries would take the user out of the app or open windows
  // the app never shows; editing entries stay.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<WebKitContextMenuItem*>(l->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
      case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
      case WEBKIT_CONTEXT_MENU_ACTION_STOP:
      case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        webkit_context_menu_remove(menu, item);
        break;
      default:
        break;
    }
  }
  g_list_free(items);
  // Returning TRUE keeps WebKit from showing the menu, so an emptied menu never appears.
  return webkit_context_menu_get_n_items(menu) == 0;  // nothing left: no menu
}

}  // namespace quelvo::gtk
