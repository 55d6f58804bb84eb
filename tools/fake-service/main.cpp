// velmora-fake-service: the tests' fake service on 127.0.0.1, for manual runs.
//
//   velmora-fake-service [--port N] [--api PREFIX] [--record FILE] [--type CONTENT-TYPE]
//                        [--route 'METHOD PATH STATUS [BODY|@FILE]']...
//
// --api serves every operation of the API description under PREFIX ("" for
// none), each answering 200 with its name; --route entries take precedence.
// A route given more than once answers with its bodies in turn (the last one
// repeats), and "{{base_url}}" in a body stands for the service's own address
// (for upload addresses that point back at it).
// Prints its address, then one line per request (method, raw target, then the
// headers and body indented); runs until interrupted. --record also appends
// every request to FILE as one JSON object a line ({"method", "target",
// "headers": [[name, value], ...], "body"}), for replaying or diffing later.
// --type sets the content type of the --route replies (application/json by
// default, which the server gzips for clients that accept it; a type with
// parameters, such as "application/json; charset=utf-8", goes uncompressed).
#include <csignal>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "internal/json/json.hpp"
#include "tests/support/fake_api.hpp"
#include "tests/support/fake_service.hpp"

namespace {

int usage() {
  std::cerr << "usage: velmora-fake-service [--port N] [--api PREFIX] [--record FILE] [--type CONTENT-TYPE] "
               "[--route 'METHOD PATH STATUS [BODY|@FILE]']...\n";
  return 2;
}

struct RouteSpec {
  std::string method, path;
  std::vector<velmora::testsupport::Reply> replies;
};

bool parseRoute(const std::string& spec, const std::string& baseURL, const std::optional<std::string>& type,
                std::vector<RouteSpec>& routes) {
  std::istringstream in(spec);
  std::string method, path, status;
  if (!(in >> method >> path >> status)) return false;
  std::string body;
  std::getline(in >> std::ws, body);
  if (body.starts_with("@")) {
    std::ifstream f(body.substr(1), std::ios::binary);
    if (!f) return false;
    body.assign(std::istreambuf_iterator<char>(f), {});
  }
  for (std::size_t at; (at = body.find("{{base_url}}")) != std::string::npos;) body.replace(at, 12, baseURL);
  int code = 0;
  try {
    code = std::stoi(status);
  } catch (...) {
    return false;
  }
  auto reply =
      type ? velmora::testsupport::Reply::Text(code, body, *type) : velmora::testsupport::Reply::Json(code, body);
  for (auto& r : routes) {
    if (r.method == method && r.path == path) {
      r.replies.push_back(std::move(reply));
      return true;
    }
  }
  routes.push_back({method, path, {std::move(reply)}});
  return true;
}

std::string recordLine(const velmora::testsupport::RecordedRequest& req) {
  velmora::json::Writer w(velmora::json::Body());
  w.beginObject();
  w.key("method").string(req.method);
  w.key("target").string(req.target);
  w.key("headers").beginArray();
  for (const auto& [k, v] : req.headers) w.beginArray().string(k).string(v).endArray();
  w.endArray();
  w.key("body").string(req.body);
  w.endObject();
  return w.take() + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::vector<std::string> routes;
  std::optional<std::string> api;
  std::optional<std::string> record;
  std::optional<std::string> type;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (a == "--api" && i + 1 < argc) {
      api = argv[++i];
    } else if (a == "--record" && i + 1 < argc) {
      record = argv[++i];
    } else if (a == "--type" && i + 1 < argc) {
      type = argv[++i];
    } else if (a == "--route" && i + 1 < argc) {
      routes.push_back(argv[++i]);
    } else {
      return usage();
    }
  }

  // Block the stop signals before the server starts its threads, then wait
  // for one here.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  try {
    velmora::testsupport::FakeService fake(port);
    if (api) velmora::testsupport::ServeOperations(fake, *api);
    std::vector<RouteSpec> parsed;
    for (const auto& r : routes) {
      if (!parseRoute(r, fake.url(), type, parsed)) {
        std::cerr << "bad route: " << r << "\n";
        return usage();
      }
    }
    for (auto& r : parsed) fake.on(r.method, r.path, std::move(r.replies));
    std::ofstream recording;
    if (record) {
      recording.open(*record, std::ios::app | std::ios::binary);
      if (!recording) {
        std::cerr << "cannot open " << *record << "\n";
        return 1;
      }
    }
    std::mutex out;
    fake.set_observer([&out, &recording](const velmora::testsupport::RecordedRequest& req) {
      std::lock_guard lock(out);
      if (recording.is_open()) recording << recordLine(req) << std::flush;
      std::cout << req.method << " " << req.target << "\n";
      for (const auto& [k, v] : req.headers) std::cout << "  " << k << ": " << v << "\n";
      if (!req.body.empty()) std::cout << "  body: " << req.body << "\n";
      std::cout.flush();
    });
    std::cout << "listening on " << fake.url() << std::endl;
    int sig = 0;
    sigwait(&stop, &sig);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
