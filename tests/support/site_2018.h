// The captured 2018 site for the real-site tests and benchmarks: its pages unpacked into a
// folder, and the rows and requests that a crawl of them gives, in site order, read from the
// shared fixtures. Header-only; one thread uses it.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/types.h"

namespace test_support::site_2018 {

// The folder of the 2018 pages on the bureau's server; the archive holds it as "2018/".
inline constexpr char kSiteFolder[] = "/tjsj/tjbz/tjyqhdmhcxhfdm";

inline std::filesystem::path PagesArchive() {
  return std::filesystem::path(DC_FIXTURES_DIR) / "site-2018" / "pages.tar.gz";
}
inline std::filesystem::path RowsFolder() {
  return std::filesystem::path(DC_FIXTURES_DIR) / "divisions-2018";
}
inline bool FixturesPresent() {
  return std::filesystem::exists(PagesArchive()) &&
         std::filesystem::exists(RowsFolder() / "towns.csv");
}

// Unpacks the archive into folder (giving folder/2018/...); false on failure.
inline bool UnpackPages(const std::filesystem::path& folder) {
  const std::string command =
      "tar -xzf '" + PagesArchive().string() + "' -C '" + folder.string() + "'";
  return std::system(command.c_str()) == 0;
}

// Every page below folder/2018 (as UnpackPages leaves them), sorted by path.
inline std::vector<std::filesystem::path> PageFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> pages;
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(folder / "2018", error), end;
       !error && it != end; it.increment(error)) {
    if (it->is_regular_file()) pages.push_back(it->path());
  }
  std::sort(pages.begin(), pages.end());
  return pages;
}

using Row = std::vector<platform::Text>;  // code, name, link (GBK)

// The four lists and the pages requested, as one crawl of the whole site gives them.
struct Expected {
  std::vector<Row> provinces, cities, counties, towns;
  std::vector<std::string> pages;  // below the 2018 folder, in request order
};

// One CSV record per line; fields may be quoted.
inline std::vector<std::string> SplitRecord(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Records of a file by column name, header dropped.
inline std::vector<std::map<std::string, std::string>> ReadCsv(const std::string& name) {
  std::ifstream file(RowsFolder() / name);
  std::string line;
  std::getline(file, line);
  const std::vector<std::string> header = SplitRecord(line);
  std::vector<std::map<std::string, std::string>> records;
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    const std::vector<std::string> fields = SplitRecord(line);
    std::map<std::string, std::string>& record = records.emplace_back();
    for (size_t i = 0; i < header.size() && i < fields.size(); ++i) record[header[i]] = fields[i];
  }
  return records;
}

inline std::string WithoutHtml(const std::string& href) {
  return href.ends_with(".html") ? href.substr(0, href.size() - 5) : href;
}

// A page's rows: code, name and link in list order.
using PageRows = std::map<std::string, std::vector<Row>>;
inline PageRows RowsByPage(const std::vector<std::map<std::string, std::string>>& records) {
  PageRows pages;
  for (const auto& record : records) {
    pages[record.at("page")].push_back({platform::Utf8ToGbk(record.at("code")),
                                        platform::Utf8ToGbk(record.at("name")),
                                        WithoutHtml(record.at("href"))});
  }
  return pages;
}

inline void AppendPage(const PageRows& pages, const std::string& page, std::vector<Row>& list) {
  const auto found = pages.find(page);
  if (found != pages.end()) list.insert(list.end(), found->second.begin(), found->second.end());
}

// Walks the site as the crawl does: every level walks the list above in its order.
inline Expected ExpectedCrawl() {
  Expected expected;
  expected.pages.push_back("index.html");
  for (const auto& province : ReadCsv("provinces.csv")) {
    const std::string href = province.at("href");
    expected.provinces.push_back({WithoutHtml(href), platform::Utf8ToGbk(province.at("name")), ""});
    expected.pages.push_back(href);
  }
  const PageRows cityPages = RowsByPage(ReadCsv("cities.csv"));
  for (const Row& province : expected.provinces) {
    AppendPage(cityPages, province[0] + ".html", expected.cities);
  }
  const PageRows countyPages = RowsByPage(ReadCsv("counties.csv"));
  for (const Row& city : expected.cities) {
    expected.pages.push_back(city[2] + ".html");
    AppendPage(countyPages, city[2] + ".html", expected.counties);
  }
  const PageRows townPages = RowsByPage(ReadCsv("towns.csv"));
  for (const Row& county : expected.counties) {
    if (county[2].empty()) continue;
    const std::string page = county[0].substr(0, 2) + "/" + county[2] + ".html";
    expected.pages.push_back(page);
    AppendPage(townPages, page, expected.towns);
  }
  return expected;
}

}  // namespace test_support::site_2018
