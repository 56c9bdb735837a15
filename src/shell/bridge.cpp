#include "shell/bridge.hpp"

#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "base/text.hpp"

#include "shell/bridge_scripts.hpp"
#include "shell/file_chooser.hpp"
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

// Arguments beyond this many bytes of JSON text are refused, and so are
// names as long.
constexpr std::size_t kMaxRequestBytes = 1024 * 1024;
constexpr const char* kInvalidRequest = "invalid request";
constexpr const char* kTooLarge = "invalid request: arguments too large";

using Bytes = Owned<GBytes, g_bytes_unref>;

// UTF-16 code units the UTF-8 text stands for: one per scalar value, two
// above the basic plane.
std::size_t utf16_units(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
  }
  return units;
}

enum class Taken { Ok, Missing, Inexact, TooLarge };

// The string member `name` of `object`, exactly as the page sent it, in at
// most `limit` bytes. JavaScriptCore's UTF-8 conversion stops at a lone
// surrogate, so a text that stands for fewer code units than the string
// has is not what was sent; NUL characters are kept.
Taken take_string(JSCValue* object, const char* name, std::size_t limit, std::string& out) {
  const auto value = adopt(jsc_value_object_get_property(object, name));
  if (!jsc_value_is_string(value.get())) return Taken::Missing;
  const auto length = adopt(jsc_value_object_get_property(value.get(), "length"));
  const double units = jsc_value_to_double(length.get());
  // Each code unit takes at least one byte: too long before it is copied.
  if (units > static_cast<double>(limit)) return Taken::TooLarge;
  const Bytes bytes(jsc_value_to_string_as_bytes(value.get()));
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  if (size > limit) return Taken::TooLarge;
  out.assign(data != nullptr ? data : "", size);
  if (static_cast<double>(utf16_units(out)) != units || !is_valid_utf8(out)) return Taken::Inexact;
  return Taken::Ok;
}

// The request's command name and parsed arguments, or the error it gets.
Result<std::pair<std::string, nlohmann::json>> read_request(JSCValue* message,
                                                            std::string& args_text) {
  if (!jsc_value_is_object(message)) return Err{ErrorCode::InvalidRequest, kInvalidRequest};
  std::string name;
  const Taken cmd = take_string(message, "cmd", kMaxRequestBytes, name);
  if (cmd == Taken::TooLarge) return Err{ErrorCode::InvalidRequest, kTooLarge};
  const Taken args = take_string(message, "args", kMaxRequestBytes, args_text);
  if (args == Taken::TooLarge) return Err{ErrorCode::InvalidRequest, kTooLarge};
  // A NUL cannot be part of a command's name (and a message with one in it
  // would be cut short on its way back to the page), nor of JSON text, whose
  // reader would take it for the end of the input.
  if (cmd != Taken::Ok || args != Taken::Ok || name.empty() ||
      name.find('\0') != std::string::npos || args_text.find('\0') != std::string::npos) {
    return Err{ErrorCode::InvalidRequest, kInvalidRequest};
  }
  nlohmann::json parsed = nlohmann::json::parse(args_text, nullptr, false);
  if (parsed.is_discarded()) return Err{ErrorCode::InvalidRequest, kInvalidRequest};
  return std::pair{std::move(name), std::move(parsed)};
}

// Whether the page asked through its coded invoke: then a failure is answered
// as a value that carries the code beside the message.
bool wants_code(JSCValue* message) {
  if (!jsc_value_is_object(message)) return false;
  const auto value = adopt(jsc_value_object_get_property(message, "coded"));
  return jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
}

// {ok: text} or {err, code}, for the relay of a coded request.
void reply_coded(WebKitScriptMessageReply* reply, JSCContext* context, const Reply& r) {
  const auto object = adopt(jsc_value_new_object(context, nullptr, nullptr));
  const auto set = [&](const char* name, const std::string& text) {
    const auto value = adopt(jsc_value_new_string(context, text.c_str()));
    jsc_value_object_set_property(object.get(), name, value.get());
  };
  if (r) {
    set("ok", r.value());
  } else {
    set("err", r.error());
    set("code", std::string(code_name(r.code())));
  }
  webkit_script_message_reply_return_value(reply, object.get());
}

// The answer as the page asked for it: coded, or the text (an error message
// for a failure).
void answer_page(WebKitScriptMessageReply* reply, JSCContext* context, bool coded, const Reply& r) {
  if (coded) {
    reply_coded(reply, context, r);
  } else if (r) {
    const auto value = adopt(jsc_value_new_string(context, r.value().c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  } else {
    webkit_script_message_reply_return_error_message(reply, r.error().c_str());
  }
}

}  // namespace

namespace {

constexpr const char* const kAppPages[] = {"orvanta://app/*", nullptr};

// The language is one of two fixed words, never text from elsewhere.
std::string page_bridge_script(Language language) {
  return std::string(kPageBridgeScript) + (language == Language::Zh ? "('zh');" : "('en');");
}

}  // namespace

void Bridge::add_scripts(Language language) {
  const UserScript page(webkit_user_script_new(page_bridge_script(language).c_str(),
                                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               kAppPages, nullptr));
  const UserScript relay(webkit_user_script_new_for_world(
      kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorld, kAppPages, nullptr));
  webkit_user_content_manager_add_script(content_, page.get());
  webkit_user_content_manager_add_script(content_, relay.get());
}

void Bridge::set_language(Language language) {
  if (content_ == nullptr) return;
  webkit_user_content_manager_remove_all_scripts(content_);
  add_scripts(language);
}

WebKitUserContentManager* Bridge::create_content_manager(Language language) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  content_ = content;
  add_scripts(language);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         kBridgeWorld);
  g_signal_connect(content, "script-message-with-reply-received::orvanta", G_CALLBACK(on_invoke),
                   this);
  return content;
}

gboolean Bridge::on_invoke(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  std::string args_text;
  const bool coded = wants_code(message);
  auto request = read_request(message, args_text);
#ifdef ORVANTA_AUTOMATION
  if (self->automation_ && request &&
      answer_bench_echo(request.value().first, args_text, message, reply)) {
    return TRUE;
  }
#endif
  if (!request) {
    if (coded) {
      reply_coded(reply, jsc_value_get_context(message), Reply(request.err()));
    } else {
      webkit_script_message_reply_return_error_message(reply, request.error().c_str());
    }
    return TRUE;
  }
  auto& [name, args] = request.value();
  if (name == "choose_file" && self->view_ != nullptr) {
    // The window answers this one itself: the chooser is GTK's, on this thread.
    JSCContext* context = jsc_value_get_context(message);
    const std::string mode = args.is_object() && args.contains("mode") && args["mode"].is_string()
                                 ? args["mode"].get<std::string>()
                                 : std::string();
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    const auto answer = [reply, context, coded](const Reply& r) {
      answer_page(reply, context, coded, r);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(self->view_));
    const Status shown = choose_file(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr, mode, self->automation_,
                                     [answer](std::optional<std::string> path) {
                                       answer(Reply(path ? to_text(nlohmann::json(*path)) : std::string("null")));
                                     });
    if (!shown) answer(Reply(shown.err()));
    return TRUE;
  }

  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(message);
  g_object_ref(context);
  self->dispatcher_.dispatch(name, std::move(args), [reply, context, coded](Reply r) {
    // Workers only hand the answer over; WebKit is touched on the main thread.
    run_on_main([reply, context, coded, r = std::move(r)] {
      answer_page(reply, context, coded, r);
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
