// Print windows: one per open_print_window call, showing a self-contained document from a data:
// address, and the print signal of every view.
#include "app_config.h"
#include "host.h"
#include "print_window.h"

#include <cstdio>
#include <cstdlib>

namespace tarvelo::gtk {
namespace {

using nlohmann::json;

void print_failed_cb(WebKitPrintOperation*, GError* error, gpointer) {
  std::fprintf(stderr, "tarvelo: printing failed: %s\n", error->message);
}

// Holds the operation until WebKit has finished with it; the reference was taken when printing
// started.
void print_finished_cb(WebKitPrintOperation* operation, gpointer) {
  g_object_unref(operation);
}

// The sheet the document asked for, as the starting page set-up of the dialog and of the PDF
// written in tests; the web view does not apply a page rule's size by itself. False when the
// document names no sheet.
bool apply_page_format(WebKitWebView* view, WebKitPrintOperation* operation,
                       GtkPrintSettings* settings) {
  const auto* paper_name =
      static_cast<const char*>(g_object_get_data(G_OBJECT(view), "tarvelo-paper"));
  const bool has_paper = paper_name && *paper_name;
  const bool landscape = g_object_get_data(G_OBJECT(view), "tarvelo-landscape") != nullptr;
  if (!has_paper && !landscape)
    return false;
  const GtkPageOrientation orientation =
      landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT;
  auto setup = GRef<GtkPageSetup>::adopt(gtk_page_setup_new());
  if (has_paper) {
    GtkPaperSize* paper = gtk_paper_size_new(paper_name);
    gtk_page_setup_set_paper_size(setup.get(), paper);
    gtk_print_settings_set_paper_size(settings, paper);
    gtk_paper_size_free(paper);
  }
  gtk_page_setup_set_orientation(setup.get(), orientation);
  gtk_print_settings_set_orientation(settings, orientation);
  webkit_print_operation_set_page_setup(operation, setup.get());
  return true;
}

} // namespace

WebKitWebView* Host::create_print_view() {
  // A fresh content manager: print documents are their own origin and get no bridge. The view
  // shares the web context, and so the network session, with the application.
  auto content = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  GRef<WebKitSettings> settings = view_settings();
  // Print views never join a WebDriver session, even under --automation: WebKit does not print
  // from automated pages, and tests should see exactly what users get.
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                            "user-content-manager", content.get(), "settings",
                                            settings.get(), nullptr));
  connect_view(view);
  return view;
}

Result<json> Host::open_print_window(const json& args) {
  auto html = text_argument(args, "html", "open_print_window");
  if (!html)
    return Error{html.error()};
  std::string label = print_labels_.next(g_get_real_time() / 1000);
  std::string address = print_window_address(html.value());
  GErrorOut parse_error;
  if (!g_uri_is_valid(address.c_str(), G_URI_FLAGS_NONE, parse_error.out()))
    return Error{std::string("URL parse error: ") + parse_error.message()};
  if (print_windows_.contains(label))
    return Error{"Window create error: a window labelled " + label + " already exists"};

  WebKitWebView* view = create_print_view();
  if (!view)
    return Error{"Window create error: the web view could not be created"};
  g_object_set_data_full(G_OBJECT(view), "tarvelo-label", g_strdup(label.c_str()), g_free);
  const PageFormat format = page_format_of(html.value());
  g_object_set_data_full(G_OBJECT(view), "tarvelo-paper", g_strdup(format.paper.c_str()), g_free);
  g_object_set_data(G_OBJECT(view), "tarvelo-landscape", GINT_TO_POINTER(format.landscape ? 1 : 0));
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const std::string title(kPrintWindowTitle);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), kPrintWindowWidth, kPrintWindowHeight);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  track_window(window);
  print_windows_.emplace(label, window);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, address.c_str());
  return json(nullptr);
}

gboolean Host::print_page(WebKitWebView* view, WebKitPrintOperation* operation) {
  const char* pdf_dir = std::getenv("TARVELO_PRINT_TO_PDF_DIR");
  auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), "tarvelo-label"));
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  g_signal_connect(operation, "failed", G_CALLBACK(print_failed_cb), nullptr);
  g_signal_connect(operation, "finished", G_CALLBACK(print_finished_cb), nullptr);
  g_object_ref(operation);

  if (!pdf_dir || !*pdf_dir) {
    // The user's own print dialog. Cancelling it ends the operation without a "finished".
    auto settings = GRef<GtkPrintSettings>::adopt(gtk_print_settings_new());
    if (apply_page_format(view, operation, settings.get()))
      webkit_print_operation_set_print_settings(operation, settings.get());
    if (webkit_print_operation_run_dialog(operation, parent) ==
        WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL)
      g_object_unref(operation);
    return TRUE;
  }

  // Test setting: a dialog under Xvfb waits for ever, so the page goes straight to a PDF file.
  std::string name = std::string(label ? label : "print") + ".pdf";
  GCharPtr path(g_build_filename(pdf_dir, name.c_str(), nullptr));
  GCharPtr uri(g_filename_to_uri(path.get(), nullptr, nullptr));
  auto settings = GRef<GtkPrintSettings>::adopt(gtk_print_settings_new());
  gtk_print_settings_set_printer(settings.get(), "Print to File");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
  gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
  apply_page_format(view, operation, settings.get());
  webkit_print_operation_set_print_settings(operation, settings.get());
  webkit_print_operation_print(operation);
  return TRUE;
}

} // namespace tarvelo::gtk
