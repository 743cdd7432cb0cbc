/*
 * Keeps the program's texts in one table, looked up by id, and shows single entries as message
 * boxes. Some entries are plain messages; others are pieces of HTML or whole HTTP replies with
 * markers to be filled in before they are sent.
 */
#include "access_app/discover_strings.h"

#include "dialogs/application.h"

const dlg::string_table& discover_strings() {
  // Built on the first call, once even if several threads arrive together, and valid until the
  // program ends. The page head mixes two kinds of marker, %1 and %2 beside the printf-style
  // %s:%d/%s, so whoever fills it must handle both. In the IDS_REFRESHED reply %1 stands twice:
  // "/$$List$" becomes both the Location value and the link. The blank line in the two replies
  // ends the HTTP header and has to stay.
  static const dlg::string_table strings{
      {IDS_ABOUTBOX, "&About KAV..."},
      {IDS_BAD_HOPS, "Invalid number of hops. Specify a hop value between 0 and 15."},
      {IDS_REGISTRY_WRITE, "Error writing configuration parameter in the registry."},
      {IDS_NO_SERVERS, "Unable to locate any print servers."},
      {IDS_NO_BROWSER, "Internet browser has not been properly setup."},
      {IDS_CREATE_FILE, "Unable to create file."},
      {IDS_START_BROWSER, "Unable to start browser."},
      {IDS_PORT_BUSY,
       "Unable to start IPX to IP gateway.  Apparently there is an HTTP\n server running on this machine.  To run "
       "this program, Please\n shut down the HTTP server."},
      {IDS_SOCKET_ERROR, "Unexpected error openning communications socket."},
      {IDS_NO_PRINTERS, "No network printers found on network."},
      {IDS_OPEN_HELP, "Unable to open help file.  Execution will continue, but no help will be available."},
      {IDS_WRITE_HELP, "Unable to generate help file.  Execution will continue, but no help will be available."},
      {IDS_PAGE_HEAD,
       "<HTML><HEAD><TITLE>%1</TITLE>\n</HEAD>\n<BODY>\n<CENTER><H2>%1</H2></CENTER>\n<CENTER><A "
       "HREF=\"http://%s:%d/%s\">[Update Server List]</A> <A HREF=\"%2\">[Help]</A></CENTER><br>\n<br>\n<hr>\n"},
      {IDS_PAGE_TITLE, "Vantor 3.72"},
      {IDS_IP_HEADING, "<H2>Units supporting TCP/IP</H2>\n"},
      {IDS_IPX_HEADING, "<BR><BR><H2>Units supporting IPX/SPX</H2>\n"},
      {IDS_NONE_FOUND, "<H2>No Printers Found</H2>\n"},
      {IDS_REFRESHING,
       "HTTP/1.0 200\nRefresh: 2\n\n<HTML><HEAD><TITLE>Refresh</TITLE></HEAD><BODY><br><br><br>\n<CENTER><H3>"
       "Refreshing printer list.  Please wait...</H3></CENTER><BODY>\n"},
      {IDS_REFRESHED,
       "HTTP/1.0 200\nLocation: %1\n\n<HTML><TITLE>Redirect</TITLE>\n<BODY>\n<br><br><CENTER><H2><A "
       "HREF=\"%1\">Refresh Complete.  Click to continue.</A></CENTER>\n</BODY>\n"},
      {IDS_NO_HTML, "Unable to find HTML file, please reinstall again"},
      {IDS_NO_HTML_CREATE, "Unable to create HTML file. Execution will fail."},
      {IDS_OPEN_DATA_FILE, "Cannot open IP unit data file"},
      {IDS_CREATE_DATA_FILE, "Unable to create IP unit data file"},
      {IDS_DATA_FILE_LOCATION, "Unable to find location of ipunit.dat file"},
  };
  return strings;
}

// The caption is not set here: it is the title given to dlg::set_application_title beforehand.
void discover_message(int id) { dlg::AfxMessageBox(discover_strings().load(id)); }
