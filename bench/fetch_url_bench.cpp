// FetchUrl against the cheapest way to fetch the same pages: one libcurl easy handle that
// keeps its connection alive. Both fetch 3,375 pages of about 5 KB from 127.0.0.1, as many
// as a crawl of the 2018 site makes. Then the cost of a caller's Host line: plain requests in
// a row against requests that alternate a Host line and none, each kind's time per request
// and the connections that the server saw opened.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/http_server.h"
#include "support/misbehaving_server.h"
#include "web/fetch_url.h"

namespace {

constexpr int kPages = 3375;

std::string PageBody() {
  std::string body = "<html><body><table>";
  while (body.size() < 5000) body += "<tr><td>110101000000</td><td>\xB6\xAB\xB3\xC7</td></tr>";
  return body + "</table></body></html>";
}

struct Site {
  test_support::LoopbackServer server;
  std::vector<std::string> urls;
  std::string body = PageBody();

  Site() {
    server.Routes().Get(R"(/p/\d+\.html)", [this](const httplib::Request&, httplib::Response& r) {
      r.set_content(body, "text/html");
    });
    if (!server.Start()) return;
    for (int i = 0; i < kPages; ++i) {
      urls.push_back(server.BaseUrl() + "/p/" + std::to_string(1000 + i) + ".html");
    }
  }
};

Site& TheSite() {
  static Site site;
  return site;
}

void BM_FetchUrl(benchmark::State& state) {
  Site& site = TheSite();
  if (site.urls.empty()) return state.SkipWithError("the server did not start");
  for (auto _ : state) {
    size_t bytes = 0;
    for (const std::string& url : site.urls) bytes += web::FetchUrl(url).size();
    if (bytes != site.body.size() * kPages) return state.SkipWithError("short pages");
  }
  state.counters["pages"] = kPages;
}

size_t Append(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

void BM_PlainCurlFloor(benchmark::State& state) {
  Site& site = TheSite();
  if (site.urls.empty()) return state.SkipWithError("the server did not start");
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(),
                                                                 curl_easy_cleanup);
  std::string body;
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(easy.get(), CURLOPT_PROXY, "");
  for (auto _ : state) {
    size_t bytes = 0;
    for (const std::string& url : site.urls) {
      body.clear();
      curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
      curl_easy_perform(easy.get());
      bytes += body.size();
    }
    if (bytes != site.body.size() * kPages) return state.SkipWithError("short pages");
  }
  state.counters["pages"] = kPages;
}

constexpr int kHostLineRounds = 1000;

// A server that numbers its connections, for the rounds below.
struct CountingServer {
  test_support::MisbehavingServer server;
  std::string url;
  std::string body = PageBody();

  CountingServer() {
    server.SetAnswer("/p/1000.html", {"200 OK", "", body});
    if (server.Start()) url = server.BaseUrl() + "/p/1000.html";
  }
};

// Requests in rounds of two: a Host line on the first of each round when hostLines, the
// second always plain. Counters: each kind's microseconds per request, and the connections
// the server saw opened per request.
void FetchRounds(benchmark::State& state, bool hostLines) {
  static CountingServer site;
  if (site.url.empty()) return state.SkipWithError("the server did not start");
  using Clock = std::chrono::steady_clock;
  const std::string hostLine = "Host: 127.0.0.1:" + std::to_string(site.server.Port());
  Clock::duration firstTime{}, secondTime{};
  web::FetchUrl(site.url);  // the pool's connection to this server, as after any earlier request
  site.server.ClearRequests();
  for (auto _ : state) {
    for (int round = 0; round < kHostLineRounds; ++round) {
      platform::Text headers = hostLines ? hostLine : "";
      const Clock::time_point start = Clock::now();
      const size_t first = web::FetchUrl(site.url, 0, {}, nullptr, nullptr, &headers).size();
      const Clock::time_point middle = Clock::now();
      const size_t second = web::FetchUrl(site.url).size();
      secondTime += Clock::now() - middle;
      firstTime += middle - start;
      if (first + second != 2 * site.body.size()) return state.SkipWithError("short pages");
    }
  }
  std::set<int> connections;
  for (const auto& request : site.server.Requests()) connections.insert(request.connection);
  const double perKind = static_cast<double>(state.iterations()) * kHostLineRounds;
  const auto microseconds = [perKind](Clock::duration total) {
    return std::chrono::duration<double, std::micro>(total).count() / perKind;
  };
  state.counters[hostLines ? "host_line_us" : "plain_us"] = microseconds(firstTime);
  state.counters[hostLines ? "plain_after_host_line_us" : "plain_after_plain_us"] =
      microseconds(secondTime);
  state.counters["connections_per_request"] =
      static_cast<double>(connections.size()) / (2 * perKind);
}

void BM_PlainRequests(benchmark::State& state) { FetchRounds(state, false); }
void BM_HostLineAndPlainRequests(benchmark::State& state) { FetchRounds(state, true); }

BENCHMARK(BM_PlainCurlFloor)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FetchUrl)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PlainCurlFloor)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PlainRequests)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HostLineAndPlainRequests)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
