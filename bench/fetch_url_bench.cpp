// FetchUrl against the cheapest way to fetch the same pages: one libcurl easy handle that
// keeps its connection alive. Both fetch 3,375 pages of about 5 KB from 127.0.0.1, as many
// as a crawl of the 2018 site makes.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/http_server.h"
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

BENCHMARK(BM_PlainCurlFloor)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_FetchUrl)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_PlainCurlFloor)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
