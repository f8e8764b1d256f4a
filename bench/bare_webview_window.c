/* The start-up yardstick: a bare GTK window with one WebKitGTK view that
 * loads one small page, and nothing else. It prints "shown" once the window
 * is mapped and the page has drawn its first frames. */

#include <gtk/gtk.h>
#include <stdio.h>
#include <webkit2/webkit2.h>

/* Both flags are set from signal handlers that run on the GTK main loop's thread, so they need no
   lock. */
static gboolean mapped = FALSE;
static gboolean drawn = FALSE;

/* The two signals can come in either order, so both handlers call this and the later one prints.
   The flush matters when stdout is a pipe: it is then fully buffered, and the process stays in
   gtk_main after the line. */
static void report(void) {
  static gboolean reported = FALSE;
  if (mapped && drawn && !reported) {
    reported = TRUE;
    puts("shown");
    fflush(stdout);
  }
}

static void on_map(GtkWidget* widget, gpointer data) {
  (void)widget;
  (void)data;
  mapped = TRUE;
  report();
}

static void on_drawn(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer data) {
  (void)manager;
  (void)result;
  (void)data;
  drawn = TRUE;
  report();
}

/* The inner callback runs one frame after the outer one, so the message isn't sent before the
   first frame has had its turn. */
static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><style>body{background:#202020;color:#fff;"
    "font:13px sans-serif}</style></head><body><h1>Settings</h1><p>One page.</p><script>"
    "requestAnimationFrame(()=>requestAnimationFrame(()=>webkit.messageHandlers.drawn.postMessage(1)))"
    "</script></body></html>";

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  /* The detail "drawn" must match the name registered below and the one the page's script posts
     to. Connecting first means no message can arrive unheard. */
  g_signal_connect(manager, "script-message-received::drawn", G_CALLBACK(on_drawn), NULL);
  webkit_user_content_manager_register_script_message_handler(manager, "drawn");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 560, 820);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "map", G_CALLBACK(on_map), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
