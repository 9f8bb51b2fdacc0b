/* Loading the icons of one context into the icon view.  The folder is listed
   and the pictures are decoded on the workers (or read from the preview
   cache); the model changes on the main thread only once every picture is
   there, so a cancelled load leaves the previous context as it was.  It then
   changes in slices, the window answering between them, and a load that has
   begun to change it is completed rather than cancelled. */
#include <errno.h>
#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <numeric>
#include <unordered_map>

#include "app/callbacks.h"
#include "app/loaded_context.h"
#include "app/recent.h"
#include "icons/bulk_progress.h"
#include "icons/icon_cell.h"
#include "icons/icon_filter.h"
#include "icons/view_rows.h"
#include "io/preview_cache.h"
#include "io/safe_read.h"
#include "io/user_dirs.h"
#include "save/my_themes.h"
#include "theme/context_listing.h"
#include "theme/lookup.h"
#include "theme/theme_index.h"
#include "ui/open_dialog.h"
#include "util/glib_holders.h"
#include "work/decoders.h"
#include "work/pool.h"

namespace {

const char NO_FOLDER[] = "Theme not have a valid icon size\nCheck \"index.theme\" file";
/* The longest the main thread refills the store before it answers the window again. */
const gint64 REFILL_SLICE_US = 15000;

/* One icon file of the folder that loads; a worker fills the second half. */
struct LoadEntry : ListedIcon { /* C_SOURCE, C_NAME, C_SNAME */
  explicit LoadEntry(ListedIcon icon) : ListedIcon(std::move(icon)) {}

  GObjectPtr<GdkPixbuf> pixbuf;
  std::string error;
  std::string sort_key;
  PreviewKey key;
  bool keyed = false;        /* its preview may go in the cache */
  bool cache_missed = false; /* decoded: the pack is written anew once the load is shown */
};

std::string collation_key(const char *name)
{
  /* the order of default_sort_func: collation of the normal form */
  GCharPtr normal(g_utf8_normalize(name ? name : "", -1, G_NORMALIZE_ALL));
  GCharPtr key(g_utf8_collate_key(normal ? normal.get() : "", -1));
  return key.get();
}

/* The entry's preview from the pack; FALSE when the pack has none for the
   file as it is now. */
bool from_pack(LoadEntry &entry, const PreviewPack &pack)
{
  entry.keyed = preview_key(entry.path.c_str(), entry.key, entry.real);
  entry.sort_key = collation_key(entry.shown.c_str());
  if (entry.keyed) entry.pixbuf.reset(pack.find(entry.key));
  return bool(entry.pixbuf);
}

void decoded(LoadEntry &entry)
{
  if (entry.pixbuf)
    entry.cache_missed = entry.keyed;
  else if (entry.error.empty())
    entry.error = "the picture could not be loaded";
}

void decode_here(LoadEntry &entry, WorkLimit &loaders)
{
  WorkLimit::Slot slot(loaders);
  GErrorPtr error;
  entry.pixbuf.reset(load_picture(entry.path.c_str(), PREVIEW_SIDE, PREVIEW_SIDE, out_ptr(error)));
  /* in the user's words, naming the file: the log and the bar show it */
  if (error) entry.error = picture_refusal(entry.path.c_str(), error.get(), true);
  decoded(entry);
}

/* Decodes the entries in a child, which is asked for the next picture
   before it answers for the last, so that it never waits for this worker;
   how many it decoded, from the first. */
size_t decode_in_child(std::vector<LoadEntry *> &entries, Decoders::Lease &child)
{
  size_t asked = 0, answered = 0;
  while (answered < entries.size()) {
    for (; asked < entries.size() && asked < answered + 2; ++asked)
      if (!child.ask(entries[asked]->path, PREVIEW_SIDE)) break;
    if (asked == answered) break;
    LoadEntry &entry = *entries[answered];
    GdkPixbuf *picture = nullptr;
    if (!child.answer(&picture, entry.error)) break;
    entry.pixbuf.reset(picture);
    decoded(entry);
    ++answered;
  }
  return answered;
}

/* A pack with at least this many previews is taken to have most: its
   misses are decoded on the workers alone, starting children would take
   longer. */
const int DECODED_IN_CHILDREN = 256;
/* Links read by one worker: a few hundred take a millisecond. */
const size_t LINKS_A_PART = 512;

/* A decoded picture whose preview the cache does not have yet. */
struct PreviewToWrite {
  PreviewKey key;
  GObjectPtr<GdkPixbuf> pixbuf; /* shared with the model, which never changes its pixels */
};

/* The collation keys of the names in the store, so that sorting compares
   keys instead of collating each pair of names anew. */
class SortKeys {
 public:
  /* While a load puts its rows, in order, at the end of the sorted store:
     each row then compares equal to the one before it, and the store leaves
     it where it went in, without a search that reads names. */
  bool in_order = false;

  const std::string &of(const char *name)
  {
    std::string text = name ? name : "";
    auto found = keys_.find(text);
    if (found == keys_.end()) found = keys_.emplace(text, collation_key(name)).first;
    return found->second;
  }
  /* Empties the keys, handing back the former ones: freeing tens of
     thousands of names is left to a worker. */
  std::unordered_map<std::string, std::string> take()
  {
    std::unordered_map<std::string, std::string> former = std::move(keys_);
    keys_.clear();
    return former;
  }
  /* The keys of a load's names, made on a worker, for the former ones. */
  void adopt(std::unordered_map<std::string, std::string> keys) { keys_ = std::move(keys); }

 private:
  std::unordered_map<std::string, std::string> keys_;
};

std::string real_path(const std::string &path)
{
  GCharPtr real(realpath(path.c_str(), nullptr));
  return real ? real.get() : std::string();
}

int compare_names(GtkTreeModel *model, GtkTreeIter *a, GtkTreeIter *b, gpointer data)
{
  IKONEL_ASSERT_MAIN_THREAD();
  SortKeys *keys = static_cast<SortKeys *>(data);
  if (keys->in_order) return 0;
  gchar *raw_a = nullptr, *raw_b = nullptr;
  gtk_tree_model_get(model, a, C_NAME, &raw_a, -1);
  gtk_tree_model_get(model, b, C_NAME, &raw_b, -1);
  GCharPtr name_a(raw_a), name_b(raw_b);
  return keys->of(raw_a).compare(keys->of(raw_b));
}

/* One load in flight: what it reads, what the workers gave so far. */
struct ContextLoad {
  std::string theme;   /* the theme picked; on view once the load completes */
  std::string own;     /* the theme this program made that was picked, over theme */
  std::string context; /* likewise */
  std::string folder;  /* relative to the theme, for messages */
  bool method_one = false;
  LoadedContext loaded;      /* what the window holds once the load completes */
  /* told once, on the main thread, whether the load completed */
  std::vector<std::function<void(bool completed)>> when_done;
  std::string listed_folder; /* whose previews are packed together */
  std::shared_ptr<const PreviewPack> pack = std::make_shared<PreviewPack>();
  std::unique_ptr<Decoders> decoders; /* while the pictures are decoded */
  int preparing = 0;                  /* jobs before the decoding: the listing, starting children */
  FolderListing listing;
  std::unique_ptr<const UsersCopy> users_copy; /* once listed */
  std::vector<LoadEntry> entries;              /* of the listing, once listed */
  std::vector<LinkPart> link_parts;            /* the links, read in parts */
  std::atomic<int> parts_left{0};              /* still being read */
  std::vector<ListedIcon> linked;              /* entries that the links add, on their way */
  bool links_read = false;
  bool listed = false;
  int decoded = 0;

  /* once every picture is in, the store is refilled in slices; when most
     previews come from the pack, the former rows go out while they unpack */
  bool refilling = false;
  bool ordered = false;      /* every picture is in, and order is known */
  bool cleared = false;      /* of the former rows */
  bool filled = false;       /* with the new ones */
  bool showing = false;      /* the view's rows are being filled */
  std::vector<size_t> order; /* the entries that get a row, in the order of the names */
  std::vector<size_t> unloadable;
  size_t inserted = 0;
  int unloaded = 0;
  std::string first_unloaded;
  std::vector<PreviewToWrite> previews;
  std::shared_ptr<std::vector<GObjectPtr<GdkPixbuf>>> old_pictures =
      std::make_shared<std::vector<GObjectPtr<GdkPixbuf>>>();

  BusyGuard busy{"a context is loading"}; /* Save and drops wait for the whole model */
  WorkBatch batch;

  /* What the load read, to be freed elsewhere once it is shown. */
  struct Read {
    std::vector<LoadEntry> entries;
    std::vector<size_t> order;
    FolderListing listing;
    std::shared_ptr<const PreviewPack> pack;
  };
  Read take_read()
  {
    return {std::move(entries), std::move(order), std::move(listing), std::move(pack)};
  }
};

/* On a worker, once every picture is in: the rows in the order of their
   names, the previews to write, the files that did not load. */
void order_entries(ContextLoad &load)
{
  std::vector<LoadEntry> &entries = load.entries;
  bool missed = false;
  size_t keyed = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    (entries[i].pixbuf ? load.order : load.unloadable).push_back(i);
    missed = missed || entries[i].cache_missed;
    if (entries[i].keyed && entries[i].pixbuf) ++keyed;
  }
  /* the pack is written anew when it lacked a preview or holds others */
  if (missed || keyed != load.pack->size())
    for (LoadEntry &entry : entries)
      if (entry.keyed && entry.pixbuf)
        load.previews.push_back({std::move(entry.key), ref_object(entry.pixbuf.get())});
  load.decoders.reset();
  std::stable_sort(load.order.begin(), load.order.end(),
                   [&](size_t a, size_t b) { return entries[a].sort_key < entries[b].sort_key; });
}

/* The values of an entry's row, made once for all the rows a slice puts in. */
class RowValues {
 public:
  RowValues()
  {
    g_value_init(&values_[0], GDK_TYPE_PIXBUF);
    for (size_t i = 1; i < G_N_ELEMENTS(values_); ++i) g_value_init(&values_[i], G_TYPE_STRING);
  }
  ~RowValues()
  {
    for (GValue &value : values_) g_value_unset(&value);
  }
  RowValues(const RowValues &) = delete;
  RowValues &operator=(const RowValues &) = delete;

  /* C_NEW and C_USED start unset; the store copies the strings it is given */
  void insert(GtkListStore *store, const LoadEntry &entry, GtkTreeIter *row)
  {
    g_value_set_object(&values_[0], entry.pixbuf.get());
    g_value_set_static_string(&values_[1], entry.shown.c_str());
    g_value_set_static_string(&values_[2], entry.sname.c_str());
    g_value_set_static_string(&values_[3], entry.path.c_str());
    gtk_list_store_insert_with_valuesv(store, row, -1, columns_, values_, G_N_ELEMENTS(values_));
  }

 private:
  gint columns_[4] = {C_PIXBUF, C_NAME, C_SNAME, C_SOURCE};
  GValue values_[4] = {};
};

class IconLoader {
 public:
  IconLoader(GtkWidget *view, GtkWidget *statusbar, SortKeys *keys);
  ~IconLoader()
  {
    for (guint source : {refill_source_, free_source_, trim_timeout_})
      if (source) g_source_remove(source);
  }

  bool loading() const { return bool(running_); }
  /* Starts loading fullpath as the context of theme; FALSE (and nothing
     changed) when the folder cannot be listed. */
  bool start(const std::string &theme, const std::string &fullpath, const std::string &context);
  /* Stops the load in flight; the previous context stays as it was.
     Once the store is being refilled, the load is completed instead. */
  void cancel();
  /* Drops the load in flight for a newer one (or completes its refill). */
  void supersede();
  /* Runs the main loop until the load in flight ends. */
  void wait();
  /* done(completed) once the load in flight ends; done(true) at once when
     none is in flight. */
  void then(std::function<void(bool completed)> done);
  /* Runs the main loop until the previews of the loads are written. */
  void wait_for_previews() { upkeep_.wait(); }
  /* Pictures are decoded by children that run program, when many are to be. */
  void decode_in_children(const std::string &program) { decoder_program_ = program; }

  IconAliases aliases; /* of the icons on view */
  bool listed = false; /* aliases holds every alias: a context was loaded */

 private:
  void decode_all();
  void decode(size_t begin, size_t end);
  void decoded_some();
  void progress();
  void finish();
  void begin_refill();
  bool refill(bool to_the_end);
  void complete_refill();
  void complete();
  void end();
  void write_previews(const std::string &folder, std::vector<PreviewToWrite> previews);
  void free_later(std::function<void()> work, std::function<void()> done);
  void give_back_memory();

  GtkWidget *view_;
  GtkWidget *statusbar_;
  GtkWidget *cancel_button_;
  guint status_context_;
  SortKeys *keys_;
  /* the SVG loader slows down past about eight threads at once: 3,679 SVGs
     took 0.9 s on 8 workers and 2.6 s on 15 on an idle 15-core machine */
  WorkLimit loaders_{8};
  std::string decoder_program_;
  std::unique_ptr<ContextLoad> running_;
  WorkBatch upkeep_; /* writing previews, trimming the cache, freeing old pictures */
  guint refill_source_ = 0;
  /* freed once the new rows are drawn (first), then each done (second) */
  std::vector<std::pair<std::function<void()>, std::function<void()>>> former_;
  unsigned loads_ = 0; /* started, so that the keys of a former load are not adopted */
  guint free_source_ = 0;
  guint trim_timeout_ = 0;
};

IconLoader *icon_loader(void)
{
  return static_cast<IconLoader *>(g_object_get_data(G_OBJECT(mwindow), "iconloader"));
}

}  // namespace

std::vector<std::string> icon_aliases_of(const std::string &sname)
{
  IconLoader *loader = mwindow ? icon_loader() : nullptr;
  if (loader) {
    auto found = loader->aliases.find(sname);
    if (found != loader->aliases.end()) return found->second;
    /* the filter asks of every icon: no walk through the links for each */
    if (loader->listed) return {};
  }
  /* rows put in place without a load: the links listed lead straight to them */
  std::vector<std::string> aliases;
  for (size_t i = 0; i < flist.size() && i < llist.size(); ++i)
    if (flist[i] == sname && std::find(aliases.begin(), aliases.end(), llist[i]) == aliases.end())
      aliases.push_back(llist[i]);
  return aliases;
}

std::vector<std::string> icon_aliases(GtkTreeIter *store_iter)
{
  gchar *raw = nullptr;
  gtk_tree_model_get(icon_model(), store_iter, C_SNAME, &raw, -1);
  GCharPtr sname(raw);
  return sname ? icon_aliases_of(sname.get()) : std::vector<std::string>();
}

namespace {

void on_cancel_clicked(GtkButton *, gpointer)
{
  icon_loader()->cancel();
}

gboolean on_key_press(GtkWidget *, GdkEventKey *event, gpointer)
{
  if (event->keyval != GDK_Escape || !icon_loader()->loading()) return FALSE;
  icon_loader()->cancel();
  return TRUE;
}

IconLoader::IconLoader(GtkWidget *view, GtkWidget *statusbar, SortKeys *keys)
    : view_(view),
      statusbar_(statusbar),
      cancel_button_(gtk_button_new_from_stock(GTK_STOCK_CANCEL)),
      status_context_(gtk_statusbar_get_context_id(GTK_STATUSBAR(statusbar), "loading")),
      keys_(keys)
{
  gtk_widget_set_no_show_all(cancel_button_, TRUE);
  gtk_box_pack_end(GTK_BOX(statusbar), cancel_button_, FALSE, FALSE, 0);
  g_signal_connect(cancel_button_, "clicked", G_CALLBACK(on_cancel_clicked), nullptr);
  /* the status line keeps the button's height when it goes: the icon view
     above it would be laid out again (thousands of icons) each time it came
     and went, and would move */
  auto fit = +[](GtkWidget *, GtkStyle *, gpointer data) {
    IconLoader *self = static_cast<IconLoader *>(data);
    GtkRequisition button;
    gtk_widget_size_request(self->cancel_button_, &button);
    gtk_widget_set_size_request(self->statusbar_, -1, -1);
    GtkRequisition without;
    gtk_widget_size_request(self->statusbar_, &without);
    const int border = int(gtk_container_get_border_width(GTK_CONTAINER(self->statusbar_)));
    gtk_widget_set_size_request(self->statusbar_, -1,
                                std::max(without.height, button.height + 2 * border));
  };
  fit(nullptr, nullptr, this);
  g_signal_connect(cancel_button_, "style-set", G_CALLBACK(fit), this);
}

bool IconLoader::start(const std::string &theme, const std::string &picked_folder,
                       const std::string &context)
{
  IKONEL_ASSERT_MAIN_THREAD();
  supersede();
  auto load = std::make_unique<ContextLoad>();
  load->theme = theme;
  load->context = context;
  load->method_one = method1;
  std::string fullpath = picked_folder;
  const bool within = g_str_has_prefix(fullpath.c_str(), (theme + "/").c_str());
  /* a theme made here shows its reference's context as the desktop does,
     with its own pictures on top, and Method One adds to it */
  if (std::optional<std::string> reference =
          method1 && within ? reference_of_my_theme(theme) : std::nullopt) {
    std::vector<IconProperties> table;
    const IconProperties *found = read_theme_table(table, reference->c_str(), nullptr)
                                      ? display_folder(table, context, reference->c_str())
                                      : nullptr;
    if (found) {
      load->own = theme;
      load->theme = *reference;
      load->listing.users_copy = theme;
      load->listing.users_copy_dir = theme + "/" + found->directory;
      fullpath = *reference + "/" + found->directory;
    }
  }
  GErrorPtr error;
  GDirPtr dir(g_dir_open(fullpath.c_str(), 0, out_ptr(error)));
  if (!dir) {
    _display_message("Directory Open Error", error.get());
    return false;
  }
  GCharPtr shown_folder(g_filename_display_name(fullpath.c_str()));
  load->folder = shown_folder.get();
  /* Method Two saves into the user's copy of a theme the user cannot write */
  const std::string copy = overlay_root(load->theme);
  if (!method1 && within && real_path(copy) != real_path(load->theme)) {
    load->listing.users_copy = copy;
    load->listing.users_copy_dir = copy + fullpath.substr(load->theme.size());
  }
  running_ = std::move(load);
  ++loads_;
  ContextLoad *load_ptr = running_.get();

  /* a folder of thousands of files and links takes milliseconds to list */
  dir.reset();
  load_ptr->listed_folder = fullpath;
  /* without a pack of most previews, decoder children start on other
     workers while the folder is listed, a few on each */
  if (!decoder_program_.empty() &&
      PreviewPack::count(preview_cache_folder(), fullpath) < DECODED_IN_CHILDREN) {
    load_ptr->decoders = std::make_unique<Decoders>(decoder_program_);
    const int children = worker_count(), each = 4;
    for (int started = 0; started < children; started += each) {
      Decoders *decoders = load_ptr->decoders.get();
      const int count = std::min(each, children - started);
      ++load_ptr->preparing;
      load_ptr->batch.add([decoders, count] { decoders->start(count); },
                          [this, load_ptr] {
                            if (--load_ptr->preparing == 0) decode_all();
                          });
    }
  }
  /* the context's folders are read from the index meanwhile */
  ++load_ptr->preparing;
  load_ptr->batch.add(
      [load_ptr] {
        load_ptr->loaded = context_of(load_ptr->theme, load_ptr->context, load_ptr->method_one);
        if (!load_ptr->own.empty()) {
          load_ptr->loaded.own_theme = load_ptr->own;
          load_ptr->loaded.destination = load_ptr->own;
        }
      },
      [this, load_ptr] {
        if (--load_ptr->preparing == 0) decode_all();
      });
  /* the previews come in one read, on a worker of its own, while the folder is listed */
  ++load_ptr->preparing;
  load_ptr->batch.add(
      [load_ptr, fullpath] {
        load_ptr->pack = std::make_shared<const PreviewPack>(preview_cache_folder(), fullpath);
      },
      [this, load_ptr] {
        if (--load_ptr->preparing == 0) decode_all();
      });
  ++load_ptr->preparing;
  load_ptr->batch.add(
      [load_ptr, fullpath] {
        FolderListing &listing = load_ptr->listing;
        list_names(fullpath.c_str(), listing);
        load_ptr->users_copy = std::make_unique<const UsersCopy>(listing);
        /* the files are decoded while the links are read, each link adding
           an entry at most: the entries never move meanwhile */
        load_ptr->entries.reserve(listing.entries.size() + listing.link_names.size());
        for (const ListedIcon &icon : listing.entries) {
          load_ptr->entries.emplace_back(icon);
          load_ptr->users_copy->prefer(load_ptr->entries.back());
        }
      },
      [this, load_ptr] {
        if (--load_ptr->preparing == 0) decode_all();
      });
  gtk_widget_show(cancel_button_);
  gtk_widget_queue_draw(view_); /* an empty view's hint goes while it loads */
  progress();
  return true;
}

void IconLoader::decode_all()
{
  ContextLoad *load_ptr = running_.get();
  load_ptr->listed = true;
  const size_t files = load_ptr->entries.size();
  /* the links are read in parts, several at once; the part read last goes
     on to where they lead */
  const size_t links = load_ptr->listing.link_names.size();
  const int parts = int(std::clamp<size_t>(links / LINKS_A_PART, 1, size_t(worker_count())));
  load_ptr->link_parts.resize(size_t(parts));
  load_ptr->parts_left = parts;
  for (int part = 0; part < parts; ++part) {
    const size_t begin = links * part / parts, end = links * (part + 1) / parts;
    auto last = std::make_shared<bool>(false);
    load_ptr->batch.add(
        [load_ptr, part, begin, end, last] {
          FolderListing &listing = load_ptr->listing;
          load_ptr->link_parts[size_t(part)] = read_link_part(listing, begin, end);
          if (--load_ptr->parts_left > 0) return;
          *last = true;
          const size_t files = listing.entries.size();
          add_links(listing, std::move(load_ptr->link_parts));
          entries_from_links(listing, load_ptr->theme);
          for (size_t i = files; i < listing.entries.size(); ++i) {
            load_ptr->users_copy->prefer(listing.entries[i]);
            load_ptr->linked.emplace_back(std::move(listing.entries[i]));
          }
          listing.entries.clear();
        },
        [this, load_ptr, last] {
          if (!*last) return;
          const size_t files = load_ptr->entries.size();
          for (ListedIcon &icon : load_ptr->linked) load_ptr->entries.emplace_back(std::move(icon));
          load_ptr->linked.clear();
          load_ptr->links_read = true;
          decode(files, load_ptr->entries.size());
          decoded_some();
        });
  }
  decode(0, files);
  progress();
  /* with the previews of nearly all in the pack, the pictures are in within
     moments: the former rows go out meanwhile */
  if (files > 0 && load_ptr->pack->size() >= files - files / 10) begin_refill();
}

void IconLoader::decode(size_t begin_at, size_t end_at)
{
  ContextLoad *load_ptr = running_.get();
  const int total = int(end_at - begin_at);
  /* jobs of a few dozen pictures: few deliveries, yet every worker busy to the end */
  const int chunk = std::clamp(total / (worker_count() * 8), 4, 64);
  std::shared_ptr<const PreviewPack> pack = load_ptr->pack;
  Decoders *decoders = load_ptr->decoders.get();
  /* the workers reach the entries through this, not the vector that grows */
  LoadEntry *first = load_ptr->entries.data() + begin_at;
  for (int begin = 0; begin < total; begin += chunk) {
    const int end = std::min(total, begin + chunk);
    load_ptr->batch.add(
        [first, begin, end, pack, decoders, this] {
          std::vector<LoadEntry *> missed;
          for (int i = begin; i < end; ++i)
            if (!from_pack(first[i], *pack)) missed.push_back(&first[i]);
          size_t done = 0;
          if (decoders && !missed.empty()) {
            Decoders::Lease child(*decoders);
            if (child) done = decode_in_child(missed, child);
          }
          for (size_t i = done; i < missed.size(); ++i) decode_here(*missed[i], loaders_);
        },
        [this, load_ptr, begin, end] {
          load_ptr->decoded += end - begin;
          decoded_some();
        });
  }
}

void IconLoader::decoded_some()
{
  ContextLoad *load_ptr = running_.get();
  if (!load_ptr->links_read || load_ptr->decoded < int(load_ptr->entries.size())) {
    /* once the rows are being refilled the load ends within moments: the
       line is not set anew for each delivery of previews */
    if (!load_ptr->refilling) progress();
    return;
  }
  load_ptr->batch.add([load_ptr] { order_entries(*load_ptr); }, [this] { finish(); });
}

void IconLoader::progress()
{
  const ContextLoad &load = *running_;
  std::string text = !load.listed ? std::string("Loading\u2026")
                                  : "Loading " + grouped(load.decoded) + " of " +
                                        grouped(int(load.entries.size())) + "\u2026";
  gtk_statusbar_pop(GTK_STATUSBAR(statusbar_), status_context_);
  gtk_statusbar_push(GTK_STATUSBAR(statusbar_), status_context_, text.c_str());
}

void IconLoader::end()
{
  gtk_widget_hide(cancel_button_);
  gtk_widget_queue_draw(view_);
  gtk_statusbar_pop(GTK_STATUSBAR(statusbar_), status_context_);
}

void IconLoader::cancel()
{
  if (!running_) return;
  if (running_->refilling) {
    complete_refill();
    return;
  }
  supersede();
  update_status();
}

void IconLoader::supersede()
{
  if (!running_) return;
  if (running_->refilling) {
    complete_refill();
    return;
  }
  std::unique_ptr<ContextLoad> dropped = std::move(running_);
  end();
  for (auto &done : dropped->when_done) done(false);
}

void IconLoader::then(std::function<void(bool completed)> done)
{
  if (running_)
    running_->when_done.push_back(std::move(done));
  else
    done(true);
}

void IconLoader::wait()
{
  for (ContextLoad *load = running_.get(); load && running_.get() == load;)
    g_main_context_iteration(nullptr, TRUE);
}

void IconLoader::finish()
{
  IKONEL_ASSERT_MAIN_THREAD();
  ContextLoad &load = *running_;
  for (size_t i : load.unloadable) {
    const LoadEntry &entry = load.entries[i];
    /* bad data, not a fault of the program: a line in the log (never one that
       --g-fatal-warnings makes fatal), and one bar for the whole load */
    g_message("Pixbuf Load Error:%s", entry.error.c_str());
    /* the reason names the file too */
    if (load.unloaded++ == 0) load.first_unloaded = entry.error;
  }

  load.ordered = true;
  begin_refill();
}

/* Past this point the former context goes: a cancel completes the load. */
void IconLoader::begin_refill()
{
  ContextLoad &load = *running_;
  if (!load.refilling) {
    load.refilling = true;
    gtk_widget_hide(cancel_button_);
    /* into a store that neither the view nor its filter follow: both would
       handle each row (the filter moves its whole index at each removal) */
    detach_icon_view_model();
    upkeep_.add([former = std::make_shared<std::unordered_map<std::string, std::string>>(
                     keys_->take())] { former->clear(); },
                [] {});
  }
  if (refill_source_ || refill(false)) return;
  /* the window answers between slices, and the widgets around the view take
     their new sizes while it is empty; it is drawn once it shows the rows */
  refill_source_ = g_idle_add_full((GTK_PRIORITY_RESIZE + GDK_PRIORITY_REDRAW) / 2,
                                   [](gpointer data) -> gboolean {
                                     IconLoader *self = static_cast<IconLoader *>(data);
                                     if (!self->refill(false)) return G_SOURCE_CONTINUE;
                                     self->refill_source_ = 0;
                                     return G_SOURCE_REMOVE;
                                   },
                                   this, nullptr);
}

/* Takes out the former rows, then puts in the new ones, for at most a slice
   of time unless to_the_end, and shows them at the next call (or at once
   when to_the_end); TRUE once the load is complete, or once the former rows
   are out while pictures are still to come. */
bool IconLoader::refill(bool to_the_end)
{
  const gint64 until = g_get_monotonic_time() + REFILL_SLICE_US;
  auto out_of_time = [&] { return !to_the_end && g_get_monotonic_time() > until; };
  ContextLoad &load = *running_;
  GtkListStore *store = GTK_LIST_STORE(icon_model());
  GtkTreeIter iter;
  while (!load.cleared && gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &iter)) {
    /* freeing thousands of pictures is left to a worker */
    GdkPixbuf *pixbuf = nullptr;
    gtk_tree_model_get(GTK_TREE_MODEL(store), &iter, C_PIXBUF, &pixbuf, -1);
    load.old_pictures->emplace_back(pixbuf);
    gtk_list_store_remove(store, &iter);
    if (out_of_time()) return false;
  }
  load.cleared = true;
  if (!load.ordered) return true;
  RowValues row;
  keys_->in_order = true;
  for (; load.inserted < load.order.size() && !out_of_time(); ++load.inserted)
    row.insert(store, load.entries[load.order[load.inserted]], &iter);
  keys_->in_order = false;
  if (load.inserted < load.order.size()) return false;
  /* the preview pane came with the first row: the view is given its width
     before it lays out thousands of icons */
  if (!load.filled && !to_the_end) {
    load.filled = true;
    return false;
  }
  if (!load.showing) {
    refill_icon_view();
    load.showing = true;
  }
  if (!fill_icon_view(to_the_end ? 0 : until)) return false;
  complete();
  return true;
}

void IconLoader::complete_refill()
{
  /* the last previews are unpacking: a moment */
  ContextLoad *load = running_.get();
  while (load && running_.get() == load && !load->ordered) g_main_context_iteration(nullptr, TRUE);
  if (!load || running_.get() != load) return;
  if (refill_source_) g_source_remove(refill_source_);
  refill_source_ = 0;
  refill(true);
}

void IconLoader::complete()
{
  std::unique_ptr<ContextLoad> load = std::move(running_);

  flist = std::move(load->listing.flist);
  llist = std::move(load->listing.llist);
  aliases = std::move(load->listing.aliases);
  listed = true;
  set_loaded_context(std::move(load->loaded));
  GCharPtr theme(
      g_filename_display_basename((load->own.empty() ? load->theme : load->own).c_str()));
  std::string title = std::string("ikonel-(") + theme.get() + ")";
  gtk_window_set_title(GTK_WINDOW(mwindow), title.c_str());
  end();

  if (load->unloaded == 1)
    report_warning("1 icon file could not be loaded and is not shown:", {load->first_unloaded});
  else if (load->unloaded > 1)
    report_warning(std::to_string(load->unloaded) +
                       " icon files could not be loaded and are not shown, the first:",
                   {load->first_unloaded});
  else if (load->order.empty())
    report_warning(
        load->context.empty() ? "This folder has no icons to show:"
                              : load->context + " has no icons to show:",
        {load->listing.link_paths.empty()
             ? load->folder + " holds no icon files"
             : load->folder + " holds only links, and none leads to an icon of this theme"});
  /* the names' sort keys stay for the rows that come later, made into a
     map on a worker; what the load read is freed there too */
  auto keys = std::make_shared<std::unordered_map<std::string, std::string>>();
  auto read = std::make_shared<ContextLoad::Read>(load->take_read());
  free_later(
      [old = load->old_pictures, read, keys] {
        keys->reserve(read->order.size());
        for (size_t i : read->order)
          keys->emplace(read->entries[i].shown, std::move(read->entries[i].sort_key));
        old->clear();
        *read = {};
      },
      [this, keys, load_number = loads_] {
        if (load_number == loads_) keys_->adopt(std::move(*keys));
      });
  std::vector<PreviewToWrite> previews = std::move(load->previews);
  std::vector<std::function<void(bool)>> when_done = std::move(load->when_done);
  const std::string listed = load->listed_folder;
  load.reset();
  /* every row is as it was read */
  update_status(0);
  write_previews(listed, std::move(previews));
  const LoadedContext &loaded = loaded_context();
  recent_add(loaded.own_theme.empty() ? loaded.theme : loaded.own_theme, loaded.context);
  for (auto &done : when_done) done(true);
}

/* The former pictures, and the entries of tens of thousands of files, are
   freed on a worker once the view has laid out and drawn the new rows: the
   last reference of a picture takes GObject's locks, and the view's layout
   takes them for each of its items.  The memory then goes back to the system. */
void IconLoader::free_later(std::function<void()> work, std::function<void()> done)
{
  former_.emplace_back(std::move(work), std::move(done));
  if (free_source_) return;
  free_source_ = g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer data) -> gboolean {
        IconLoader *self = static_cast<IconLoader *>(data);
        self->free_source_ = 0;
        auto former = std::make_shared<decltype(self->former_)>(std::move(self->former_));
        self->former_.clear();
        self->upkeep_.add(
            [former] {
              for (auto &[work, done] : *former) {
                work();
                work = nullptr;
              }
            },
            [self, former] {
              for (auto &[work, done] : *former) done();
              self->give_back_memory();
            });
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

/* The allocator keeps what was freed unless asked to give it back.  Asked
   in a quiet moment: trimming holds the allocator's locks, and the window
   would wait on them. */
void IconLoader::give_back_memory()
{
  if (trim_timeout_) g_source_remove(trim_timeout_);
  trim_timeout_ = g_timeout_add_full(
      G_PRIORITY_LOW, 500,
      [](gpointer data) -> gboolean {
        IconLoader *self = static_cast<IconLoader *>(data);
        self->trim_timeout_ = 0;
        self->upkeep_.add([] { malloc_trim(0); }, [] {});
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

/* The previews are written after the icons are shown, off the path the user
   waits on; a cache that cannot be written only costs time at the next opening. */
void IconLoader::write_previews(const std::string &folder, std::vector<PreviewToWrite> previews)
{
  if (previews.empty()) return;
  auto shared = std::make_shared<std::vector<PreviewToWrite>>(std::move(previews));
  upkeep_.add(
      [shared, folder] {
        std::vector<PackedPreview> packed;
        packed.reserve(shared->size());
        for (const PreviewToWrite &preview : *shared)
          packed.push_back({preview.key, preview.pixbuf.get()});
        write_preview_pack(preview_cache_folder(), folder, packed, nullptr);
        shared->clear();
      },
      [] {});
}

}  // namespace

void open_icon_theme(GtkButton *, gpointer user_data)
{
  IconLoader *loader = icon_loader();
  /* the newer choice wins over a load in flight */
  loader->supersede();
  if (is_busy()) {
    report_busy();
    return;
  }
  GtkComboBox *combo = GTK_COMBO_BOX(user_data);
  GtkTreeIter active;
  if (!gtk_combo_box_get_active_iter(combo, &active)) {
    report_refusal("No context chosen: choose a theme and a context, then OK.");
    return;
  }
  gchar *raw = nullptr;
  gtk_tree_model_get(gtk_combo_box_get_model(combo), &active, 0, &raw, -1);
  GCharPtr context(raw);
  const std::string theme = picked_theme(GTK_WIDGET(combo));
  /* an unset theme is no folder: the working folder is never read instead */
  if (theme.empty()) {
    report_refusal("No theme chosen: choose a theme and a context, then OK.");
    return;
  }
  if (!confirm_discard("opening another context")) return;
  clear_messages();

  std::vector<IconProperties> table;
  if (!read_icon_theme_or_report(table, theme.c_str())) return;
  const IconProperties *found = display_folder(table, context.get(), theme.c_str());
  if (!found) {
    report_warning(NO_FOLDER);
    return;
  }
  GCharPtr folder(g_build_filename(theme.c_str(), found->directory.c_str(), nullptr));
  loader->start(theme, folder.get(), context.get());
}

gboolean open_icons(const char *fullpath)
{
  IconLoader *loader = icon_loader();
  if (!loader->start(current_theme, fullpath, current_context)) return FALSE;
  loader->wait();
  return TRUE;
}

gboolean open_theme_context(const std::string &theme, const std::string &context)
{
  IconLoader *loader = icon_loader();
  loader->supersede();
  if (is_busy()) {
    report_busy();
    return FALSE;
  }
  if (!confirm_discard("opening another context")) return FALSE;
  std::vector<IconProperties> table;
  if (!read_icon_theme_or_report(table, theme.c_str())) return FALSE;
  const IconProperties *found = display_folder(table, context.c_str(), theme.c_str());
  if (!found) {
    report_warning(NO_FOLDER);
    return FALSE;
  }
  clear_messages();
  GCharPtr folder(g_build_filename(theme.c_str(), found->directory.c_str(), nullptr));
  return loader->start(theme, folder.get(), context);
}

gboolean context_loading(void)
{
  return mwindow && icon_loader() && icon_loader()->loading();
}

void when_context_loaded(std::function<void(bool completed)> done)
{
  if (mwindow && icon_loader())
    icon_loader()->then(std::move(done));
  else
    done(false);
}

void wait_for_previews(void)
{
  if (mwindow && icon_loader()) icon_loader()->wait_for_previews();
}

void decode_in_children(const char *program)
{
  if (mwindow && icon_loader()) icon_loader()->decode_in_children(program ? program : "");
}

void cancel_context_load(void)
{
  if (mwindow && icon_loader()) icon_loader()->cancel();
}

void setup_icon_view(void)
{
  GtkWidget *view = GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "iconview"));
  GtkIconView *icons = GTK_ICON_VIEW(view);
  /* one cell of a fixed size in place of the view's own picture and text cells */
  gtk_icon_view_set_text_column(icons, -1);
  gtk_icon_view_set_pixbuf_column(icons, -1);
  GtkCellRenderer *cell = icon_cell_new();
  GtkCellLayout *layout = GTK_CELL_LAYOUT(view);
  gtk_cell_layout_clear(layout);
  gtk_cell_layout_pack_start(layout, cell, FALSE);
  icon_cell_show_rows(layout, cell, C_PIXBUF, C_NAME, C_USED, V_ALIAS);
  /* the cell has room around its picture of its own; two rows fit the default window */
  gtk_icon_view_set_item_padding(icons, 3);
  gtk_icon_view_set_item_width(icons, icon_cell_fit_to(cell, view));
  g_signal_connect(view, "style-set", G_CALLBACK(+[](GtkWidget *widget, GtkStyle *, gpointer data) {
                     gtk_icon_view_set_item_width(
                         GTK_ICON_VIEW(widget), icon_cell_fit_to(GTK_CELL_RENDERER(data), widget));
                   }),
                   cell);

  GtkTreeSortable *sortable = GTK_TREE_SORTABLE(icon_model());
  SortKeys *keys = new SortKeys;
  g_object_set_data_full(G_OBJECT(icon_model()), "sortkeys", keys,
                         [](gpointer data) { delete static_cast<SortKeys *>(data); });
  gtk_tree_sortable_set_sort_func(sortable, C_NAME, compare_names, keys, nullptr);

  GtkWidget *statusbar = GTK_WIDGET(g_object_get_data(G_OBJECT(mwindow), "statusbar"));
  g_object_set_data_full(G_OBJECT(mwindow), "iconloader", new IconLoader(view, statusbar, keys),
                         [](gpointer data) { delete static_cast<IconLoader *>(data); });
  g_signal_connect(mwindow, "key-press-event", G_CALLBACK(on_key_press), nullptr);
}
