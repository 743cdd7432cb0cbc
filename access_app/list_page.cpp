#include "access_app/list_page.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "access_app/discover_strings.h"
#include "access_app/gateway_connection.h"
#include "access_app/html_text.h"
#include "access_app/local_pages.h"
#include "common/dotted_address.h"
#include "dialogs/application.h"
#include "discovery/sap_servers.h"
#include "discovery/unit_descriptions.h"
#include "platform/drives.h"
#include "platform/host_files.h"
#include "platform/text_file.h"
#include "platform/winsock.h"

std::string page_path;
std::string help_path;

namespace {

constexpr int HOST_NAME_BUFFER = 50;
constexpr int COPY_BLOCK = 512;
constexpr const char* REFRESH_NAME = "$$Refresh$";

// Replaces the first `field` of `text` from `from` on by `value`; the
// position after it.
std::size_t fill(std::string& text, std::size_t from, const char* field, const std::string& value) {
  const std::size_t at = text.find(field, from);
  if (at == std::string::npos) return from;
  text.replace(at, 2, value);
  return at + value.size();
}

void replace_all(std::string& text, const char* field, const std::string& value) {
  for (std::size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + value.size())) {
    text.replace(at, 2, value);
  }
}

// The text of a unit's field, up to its first zero or the field's end.
template <std::size_t N>
std::string_view field_text(const char (&field)[N]) {
  return {field, ::strnlen(field, N)};
}

// The rest of a unit's line after its name: a blank, its description, the
// line end.
void finish_unit_line(std::string& line, std::string_view description) {
  line += ' ';
  append_html_text(line, description);
  line += "<br>\n";
}

// The machine's own address, dotted; the process ends when there is none.
std::string local_address() {
  char host[HOST_NAME_BUFFER] = "";
  plat::ws_gethostname(host, sizeof host);
  std::uint32_t address = 0;
  if (!plat::ws_resolve_name(host, &address)) {
    char text[HOST_NAME_BUFFER + 80];
    std::snprintf(text, sizeof text, "Error in gethostbyname host:%s, Error=%d, Aborting ", host,
                  plat::wsa_get_last_error());
    dlg::AfxMessageBox(text);
    std::fflush(nullptr);
    std::_Exit(1);
  }
  return dotted_address(address);
}

}  // namespace

std::string page_root() {
  const std::string current = plat::current_directory();
  if (current.size() >= 2 && current[1] == ':' && current[0] != plat::HOST_DRIVE) return current.substr(0, 2) + "\\";
  return std::string(1, plat::MACHINE_DRIVE) + ":\\";
}

std::string page_file(const char* name) {
  return ::strcasecmp(name, HELP_PAGE_NAME) == 0 ? help_path : page_path;
}

void copy_help_page(const std::string& target) {
  const std::string from = plat::host_path(plat::current_directory() + "\\kavhelp.htm");
  std::FILE* source = std::fopen(from.c_str(), "rb");
  if (source == nullptr) {
    discover_message(IDS_OPEN_HELP);
    return;
  }
  // Started in the root folder, the help page is already where it goes:
  // opening it for writing would empty it.
  std::error_code error;
  if (std::filesystem::equivalent(from, plat::host_path(target), error)) {
    std::fclose(source);
    return;
  }
  std::FILE* copy = plat::rewrite_file(plat::host_path(target));
  if (copy == nullptr) {
    discover_message(IDS_WRITE_HELP);
    std::fclose(source);
    return;
  }
  char block[COPY_BLOCK];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, source)) > 0;) std::fwrite(block, 1, got, copy);
  std::fclose(source);
  std::fclose(copy);
}

int write_list_page(const std::string& path, int ip_count, int ipx_count) {
  const std::string title = discover_strings().load(IDS_PAGE_TITLE);
  const std::string address = local_address();
  const std::string gateway = "http://" + address + ":" + std::to_string(GATEWAY_PORT) + "/";
  const std::string help_url = gateway + HELP_PAGE_NAME;
  // The printf fields of the head are filled before the title and help path
  // go in, so that a '%' in either is shown as it is.
  std::string head = discover_strings().load(IDS_PAGE_HEAD);
  std::size_t at = fill(head, 0, "%s", address);
  at = fill(head, at, "%d", std::to_string(GATEWAY_PORT));
  fill(head, at, "%s", REFRESH_NAME);
  replace_all(head, "%1", title);
  replace_all(head, "%2", help_url);

  plat::text_file page;
  if (!page.open(path, plat::text_file::mode::replace)) {
    discover_message(IDS_CREATE_FILE);
    return -1;
  }
  page.write(head);
  if (ip_count == 0 && ipx_count == 0) page.write(discover_strings().load(IDS_NONE_FOUND));
  if (ip_count != 0) {
    page.write(discover_strings().load(IDS_IP_HEADING));
    for (int i = 0; i < std::min(ip_count, DISCOVER_UNIT_CAPACITY); ++i) {
      const unit_record& unit = disc_ip_units[i];
      const std::string unit_address = dotted_address(unit.address);
      std::string line = "<A HREF=\"http://" + unit_address + "/\">http://" + unit_address + "/</A> ";
      append_html_text(line, field_text(unit.name));
      finish_unit_line(line, field_text(unit.description));
      page.write(line);
    }
  }
  if (ipx_count != 0) {
    page.write(discover_strings().load(IDS_IPX_HEADING));
    for (int i = 0; i < std::min(ipx_count, SAP_SERVERS_CAPACITY); ++i) {
      const sap_server& unit = sap_servers[i];
      if (unit.address.socket == 0) continue;
      // A name that cannot go into the gateway's link as it is is shown
      // without one.
      const std::string_view name = field_text(unit.name);
      const bool linked = is_link_name(name);
      std::string line;
      if (linked) line.append("<A HREF=\"").append(gateway).append(name).append("-HTML/\">");
      append_html_text(line, name);
      if (linked) line += "</A>";
      finish_unit_line(line, field_text(unit.description));
      page.write(line);
    }
  }
  page.write("</BODY></HTML>\n");
  if (!page.commit()) {
    discover_message(IDS_CREATE_FILE);
    return -1;
  }
  return 1;
}

int make_pages(int ip_count, int ipx_count, help_page help) {
  const bool copy_help = help == help_page::copy;
  if (copy_help) {
    help_path = page_root() + "kavhelp.htm";
    copy_help_page(help_path);
  }
  // The refresh search rewrites the page at the path of the start-up, which
  // gateway threads read meanwhile.
  if (copy_help || page_path.empty()) page_path = page_root() + "kav-disc.htm";
  if (write_list_page(page_path, ip_count, ipx_count) == -1) {
    std::remove(plat::host_path(help_path).c_str());
    return -1;
  }
  return 0;
}
