/*
 * Finds, records and contacts the page server this user already has. write_running stores port,
 * token and pid; read_running gives them back for fresh_address, which asks that server for a
 * ticket over HTTP. forget_running reads the file again before it removes anything.
 */
#include "serve/running.hpp"

#include <chrono>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "serve/beast.hpp"
#include "serve/guard.hpp"
#include "serve/served_page.hpp"

namespace orvanta::serve {
namespace {

constexpr std::chrono::seconds kAskLimit{2};

}  // namespace

std::filesystem::path running_file() {
  const std::filesystem::path folder = platform::state_folder();
  // An empty folder is returned as it is; joining it would give the relative path serve.json in
  // the working directory.
  return folder.empty() ? folder : folder / "serve.json";
}

std::optional<RunningServer> read_running(const std::filesystem::path& file) {
  const auto text = platform::read_regular_file(file, 4096);
  if (!text) return std::nullopt;
  // With exceptions off, malformed text yields a discarded value, which is_object() turns away.
  const auto json = nlohmann::json::parse(text.value(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  const auto port = json.find("port");
  const auto token = json.find("token");
  const auto pid = json.find("pid");
  // Types are checked before get() and the range before the cast: 65536 would otherwise narrow to
  // port 0.
  if (port == json.end() || !port->is_number_unsigned() || port->get<std::uint64_t>() == 0 ||
      port->get<std::uint64_t>() > 65535 || token == json.end() || !token->is_string() ||
      pid == json.end() || !pid->is_number_integer()) {
    return std::nullopt;
  }
  return RunningServer{static_cast<std::uint16_t>(port->get<std::uint64_t>()), token->get<std::string>(),
                       pid->get<std::int64_t>()};
}

Status write_running(const std::filesystem::path& file, const RunningServer& server) {
  nlohmann::ordered_json json;
  json["address"] = "http://127.0.0.1:" + std::to_string(server.port) + "/";
  json["port"] = server.port;
  json["token"] = server.token;
  json["pid"] = server.pid;
  // The temporary file is made readable by this user alone before anything
  // is written to it (mkstemp's 0600; the user's own folder on Windows).
  return platform::write_file_atomically(file, json.dump() + "\n");
}

void forget_running(const std::filesystem::path& file, const RunningServer& server) {
  const auto there = read_running(file);
  // The token is compared as well as the port, since a later server may have taken the same port.
  if (!there || there->port != server.port || !same_secret(there->token, server.token)) return;
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

std::optional<std::string> fresh_address(const RunningServer& server) {
  net::io_context io;
  beast::tcp_stream stream(io);
  beast::flat_buffer buffer;
  http::request<http::empty_body> req{http::verb::post, std::string(kTicketPath), 11};
  req.set(http::field::host, "127.0.0.1:" + std::to_string(server.port));
  req.set(kTokenHeader, server.token);
  req.prepare_payload();
  http::response_parser<http::string_body> parser;
  parser.body_limit(1024);
  std::optional<std::string> ticket;
  // One deadline spans connect, write and read together. It acts on asynchronous operations, hence
  // the callbacks.
  stream.expires_after(kAskLimit);
  stream.async_connect(tcp::endpoint(net::ip::address_v4::loopback(), server.port), [&](beast::error_code ec) {
    if (ec) return;
    http::async_write(stream, req, [&](beast::error_code ec, std::size_t) {
      if (ec) return;
      http::async_read(stream, buffer, parser, [&](beast::error_code ec, std::size_t) {
        const std::string& body = parser.get().body();
        // Takes the form issue_ticket gives: 32 bytes as 64 lowercase hex digits.
        if (!ec && parser.get().result() == http::status::ok && body.size() == 64 &&
            body.find_first_not_of("0123456789abcdef") == std::string::npos) {
          ticket = body;
        }
      });
    });
  });
  // Returns once the chain of callbacks ends, by success, error or timeout, so the locals they
  // capture by reference are still there.
  io.run();
  if (!ticket) return std::nullopt;
  return page_address(server.port, *ticket);
}

}  // namespace orvanta::serve
