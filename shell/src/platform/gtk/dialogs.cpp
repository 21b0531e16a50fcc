// The save dialog the page opens for exports, and the message shown when the
// app cannot start.
#include <cstdio>

#include "config.h"
#include "platform/gtk/gtk_platform.h"

namespace quelvo::gtk {

// Returns at once. `done` runs later with the chosen path, or with no value on cancel or when no
// file name comes back.
void GtkPlatform::show_save_dialog(const SaveDialogRequest& request,
                                   std::function<void(std::optional<std::string>)> done) {
  // The shell has no catalogue of its own; the dialog's title follows the
  // system language, its buttons are GTK's.
  const char* lang = g_getenv("LANGUAGE") ? g_getenv("LANGUAGE") : g_getenv("LANG");
  // LANGUAGE takes precedence over LANG. A value starting with "uk" picks the Ukrainian title, and
  // anything else picks the English one.
  const char* title = lang && g_str_has_prefix(lang, "uk") ? "Зберегти файл" : "Save File";
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title, window_, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  // Exports land in Documents unless the page names a folder.
  const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  // Falls back to the home folder when Documents is unknown or is not a directory.
  gtk_file_chooser_set_current_folder(fc, documents && g_file_test(documents, G_FILE_TEST_IS_DIR)
                                              ? documents
                                              : g_get_home_dir());
  // The default path supplies the suggested name. Only an absolute path also moves the folder:
  // "notes.md" stays in Documents, while "/tmp/notes.md" opens /tmp.
  if (!request.default_path.empty()) {
    gchar* base = g_path_get_basename(request.default_path.c_str());
    if (g_path_is_absolute(request.default_path.c_str())) {
      gchar* dir = g_path_get_dirname(request.default_path.c_str());
      gtk_file_chooser_set_current_folder(fc, dir);
      g_free(dir);
    }
    gtk_file_chooser_set_current_name(fc, base);
    g_free(base);
  }
  for (const auto& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // Extensions come without the dot, so "md" becomes "*.md".
      gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    }
    gtk_file_chooser_add_filter(fc, filter);
  }
  using Callback = std::function<void(std::optional<std::string>)>;
  // The callback is stored on the dialog object and deleted along with it.
  auto* cb = new Callback(std::move(done));
  g_object_set_data_full(G_OBJECT(chooser), "quelvo-done", cb,
                         [](gpointer p) { delete static_cast<Callback*>(p); });
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer) {
                     auto* cb = static_cast<Callback*>(g_object_get_data(G_OBJECT(dialog), "quelvo-done"));
                     std::optional<std::string> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                       if (name) path = std::string(name);
                       g_free(name);
                     }
                     (*cb)(path);
                     // Drops the reference from gtk_file_chooser_native_new, which frees the
                     // dialog and the stored callback, so cb must not be used after this.
                     g_object_unref(dialog);
                   }),
                   nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

// The message is always printed. The dialog appears only when a display is open, and it blocks
// until closed.
void GtkPlatform::show_fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  if (!gdk_display_get_default()) return;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                             message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(config::kProductName).c_str());
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace quelvo::gtk
