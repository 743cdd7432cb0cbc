/*
 * Runs the searches that the settings allow and reports a count for each, cleared first so that a
 * search left out reads as 0.
 */
#include "access_app/unit_search.h"

#include "access_app/kav_settings.h"
#include "discovery/ipx_search.h"
#include "discovery/unit_descriptions.h"

namespace {

constexpr int SEARCH_BUFFER = 200;
constexpr int IP_SEARCH_BUFFER = 100;

}  // namespace

void search_units(int* ipx_count, int* ip_count) {
  *ipx_count = 0;
  *ip_count = 0;
  // Both settings are read before either search starts, so a change made during the IPX search
  // does not affect this run.
  const bool ipx_on = search_enabled("Enable IPX Search", SEARCH_BUFFER);
  const bool ip_on = search_enabled("Enable IP Search", SEARCH_BUFFER);
  if (ipx_on) *ipx_count = discover_units_using_ipx();
  if (ip_on) *ip_count = discover_units_using_ip(search_hop_limit(SEARCH_BUFFER));
}

void search_ip_units(int* ip_count) {
  *ip_count = 0;
  if (search_enabled("Enable IP Search", IP_SEARCH_BUFFER)) {
    *ip_count = discover_units_using_ip(search_hop_limit(IP_SEARCH_BUFFER));
  }
}
