#include "shell/bridge.hpp"

#include <functional>
#include <memory>

#include "shell/bridge_scripts.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/scheme.hpp"
#ifdef ORVANTA_AUTOMATION
#include "shell/bench_probes.hpp"
#endif

namespace orvanta::shell {
namespace {

// WebKitGTK keeps memory for large evaluated payloads, so events go out in
// slices of about this size. A few slices in flight let the page handle
// several between two frames (each frame lays the console out again) while
// still holding back a burst the page cannot keep up with.
constexpr std::size_t kEventSliceBytes = 64 * 1024;
constexpr int kSlicesInFlight = 4;

using UserScript = Owned<WebKitUserScript, webkit_user_script_unref>;

void run_on_main(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string take_string(JSCValue* object, const char* name, bool* ok) {
  const auto value = adopt(jsc_value_object_get_property(object, name));
  if (!jsc_value_is_string(value.get())) {
    *ok = false;
    return {};
  }
  char* text = jsc_value_to_string(value.get());
  std::string s(text);
  g_free(text);
  return s;
}

}  // namespace

WebKitUserContentManager* Bridge::create_content_manager() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  const char* const allow[] = {"orvanta://app/*", nullptr};
  const UserScript page(webkit_user_script_new(kPageBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow,
                                               nullptr));
  const UserScript relay(webkit_user_script_new_for_world(
      kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorld, allow, nullptr));
  webkit_user_content_manager_add_script(content, page.get());
  webkit_user_content_manager_add_script(content, relay.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         kBridgeWorld);
  g_signal_connect(content, "script-message-with-reply-received::orvanta", G_CALLBACK(on_invoke),
                   this);
  return content;
}

gboolean Bridge::on_invoke(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  std::string name, args_text;
  bool ok = jsc_value_is_object(message);
  if (ok) {
    name = take_string(message, "cmd", &ok);
    args_text = take_string(message, "args", &ok);
  }
  if (!ok) name.clear(), args_text.clear();
  nlohmann::json args = nlohmann::json::parse(args_text, nullptr, false);
#ifdef ORVANTA_AUTOMATION
  if (self->automation_ && answer_bench_echo(name, args_text, message, reply)) return TRUE;
#endif
  if (name.empty() && args.is_discarded()) {
    webkit_script_message_reply_return_error_message(reply, "invalid request");
    return TRUE;
  }
  if (args.is_discarded()) args = nlohmann::json::object();

  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(message);
  g_object_ref(context);
  self->dispatcher_.dispatch(name, std::move(args), [reply, context](Reply r) {
    // Workers only hand the answer over; WebKit is touched on the main thread.
    run_on_main([reply, context, r = std::move(r)] {
      if (r) {
        const auto value = adopt(jsc_value_new_string(context, r.value().c_str()));
        webkit_script_message_reply_return_value(reply, value.get());
      } else {
        webkit_script_message_reply_return_error_message(reply, r.error().c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    });
  });
  return TRUE;
}

void Bridge::emit(const std::string& name, const std::string& payload) {
  events_.push(name, payload);
  schedule_flush();
}

void Bridge::close() { events_.close(); }

void Bridge::schedule_flush() {
  if (!flush_scheduled_.exchange(true)) {
    g_idle_add(
        [](gpointer self) -> gboolean {
          static_cast<Bridge*>(self)->flush_events();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

void Bridge::flush_events() {
  flush_scheduled_ = false;
  // A delivery that completes flushes again, so at the limit there is nothing to do.
  if (deliveries_in_flight_ >= kSlicesInFlight || view_ == nullptr) return;
  std::string batch;
  if (!events_.take_batch(batch, kEventSliceBytes)) return;
  ++deliveries_in_flight_;
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "batch", "s", batch.c_str());
  webkit_web_view_call_async_javascript_function(
      view_, kDeliverCall, -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<Bridge*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error);
        if (value != nullptr) g_object_unref(value);
        g_clear_error(&error);  // a page that is not ready simply misses these events
        --self->deliveries_in_flight_;
        if (!self->events_.empty()) self->schedule_flush();
      },
      this);
  if (!events_.empty()) schedule_flush();
}

}  // namespace orvanta::shell
