// Root's rules, all in one place: every decision that depends on setup
// running as root is made here, with its reason, and the rest of the
// program asks these functions instead of looking at the user id itself.
// As root, setup neither reads from nor writes into folders that another
// user controls, where that user could plant or swap what root then reads,
// writes or runs; what it reads from the medium it judges and names; and
// what it makes for a user it gives to that user. What is checked is
// reached through descriptors, one component at a time, and what root then
// opens is opened through the descriptor that was checked. Anyone else only
// reaches what they may reach anyway, and setup works for them as any
// program does.
//
// A folder inside the product tree that the administrator gave to another
// user (a bin/ below the product folder) stays trusted, as package managers
// trust the tree they install into: only the folders a run starts from and
// writes into directly are checked (tree_refusal, refusal_before_operation).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "engine/fileops_internal.h"
#include "engine/internal.h"

namespace qv {

// Who may run setup: the real user must be root unless the check is turned
// off (-noroot). The real user, not the effective one: a copy of setup made
// setuid root does not let another user install as root.
bool real_user_is_root();

// What a walk along a path asks of what it passes.
enum class WalkRule {
    // Root's own tree: every folder root's and writable by no one else
    // (a sticky folder on the way may be writable by everyone), and what
    // the path names too.
    Tree,
    // Only the links: one is followed only when root owns it.
    Links,
};

// Where a walk ended.
struct Walk {
    Fd fd;               // what the path names (O_PATH), when it was reached
    std::string refusal; // why root must not use it; "" when nothing was refused
    std::string controlled; // what was refused and who controls it, "<path>, a folder owned by ..."
    std::string at;      // the path walked so far, links resolved: what was checked
    bool missing = false; // a component does not exist (errno ENOENT)
};

// Walks path (relative paths from the working folder) from "/" one
// component at a time, following a link only when root owns it, at most as
// many links as the system follows. The rule says what else refuses the
// walk. A ".." after a component that does not exist is refused: whoever
// may make that component decides where ".." leads. Without fd, refusal
// and missing, errno says why the path could not be followed. What the path
// names is itself on the way to something when endOnTheWay (a folder of
// files root makes): it may then be sticky and writable by everyone.
Walk walk_path(const std::string &path, WalkRule rule, bool endOnTheWay = false);

// As root: why st, found at path, must not be used by root (owned by
// another user, or writable by group or others; a link's mode means
// nothing); "" when it may, and always "" for anyone else.
std::string refusal_of(const std::string &path, const struct stat &st);

// As root: why the tree of root destination root must not be used (its
// product folder root/productDir with its SetupFiles folder and history,
// its common folder root/Quorvanta and every folder on the way to them),
// "" when it may. Always "" when setup does not run as root. Without a
// product folder only root is looked at.
std::string tree_refusal(const char *root, const char *productDir);

// The same for one folder (or file) and the folders on the way to it.
std::string folder_refusal(const std::string &folder);

// A folder root makes and then writes into: the product folder, SetupFiles,
// the common folder, the log's folder. As root it is made (mode 0755, with
// the folders on the way that are missing, a relative name from the working
// folder) when missing, then walked and checked; the refusal is returned,
// and `into` (when given) is left open on the folder that was checked. For
// anyone else the folder is made and opened as any program would. "" with
// no descriptor and errno set when it can be neither made nor opened.
std::string make_checked_folder(const std::string &folder, Fd *into = nullptr);

// Makes destination, the product folder of the tree of root, before an
// installation: as root once tree_refusal has passed and only through
// make_checked_folder, never by name (a name another user can reach would
// have root make the folder where that user chose), else as any program
// would. Returns the refusal; made tells whether the folder is there
// (errno set when it is not).
std::string make_destination(const char *root, const char *productDir, const std::string &destination, bool &made);

// Root makes nothing by name: where the walk can neither make nor open the
// destination, made is false and errno says why (make_destination). The
// folders of a run that root opens files in again and again (SetupFiles
// for the history, the log's folder) are made and reached through the
// checked walk once and kept open for the run, so that what another user
// puts at their names later moves none of root's writes; they report no
// "mkdir" lines. Anyone else reaches them by name each time, as any program
// does, and the folders made are reported on the protocol.
bool keeps_tree_folders_open();

// A folder setup opens its own files in (the history's): as root reached
// through the checked walk, so that nothing another user puts at a name on
// the way is followed, and refused (refusal set) when another user controls
// it; anyone else opens it as any program would. An invalid Fd when it
// cannot be opened (errno set) or is refused.
Fd open_checked_folder(const std::string &folder, std::string &refusal);

// Right before a file operation writes into or removes from folder: as
// root, why it must not, "" when it may. A folder given to another user
// during the run is refused, and nothing of root's goes into it or is
// removed through it. With `make` (only the product and the common folder,
// only to install) it is made first when missing, folder by folder through
// the walk, so that nobody else can make it during the run. Anyone else is
// never refused here: the system decides what they may write.
std::string refusal_before_operation(const std::string &folder, bool make);

// Whether dir and other name the same folder. As root neither is reached
// through a link that another user controls: such a link could lead to the
// folder now and elsewhere a moment later.
bool same_folder(const std::string &dir, const std::string &other);

// The source folder a run started from the installed product's own
// description takes from its history's source line (line 4): the folder to
// read from, or "" and why it is not used. It must be an existing folder.
// As root, a line that names this run's own medium folder (ownMedium) or
// the folder setup runs from (running) gives that folder's own path, never
// the line's text; any other folder is used only when it passes the tree
// check, and through the path that was checked, links resolved: a folder
// another user controls would have root install and run whatever that user
// put there.
std::string source_from_history(const std::string &line, const std::string &ownMedium, const std::string &running,
                                std::string &why);

// Opens name in the folder dir (AT_FDCWD: from the working folder) where
// another user may have put something at the name (the history, the log,
// the registry): as root only a plain file (open_plain with allows: never
// through a link at its own name, no FIFO, for a file written no other hard
// link), and with rootsOnly only one that root owns (root writes nothing
// into another user's file; errno EACCES). Anyone else opens it as any
// program would.
int open_own_file(int dir, const char *name, int flags, mode_t mode, const char *what, const std::string &shown,
                  bool &notPlain, PlainAllows allows = PlainAllows::FileOnly, bool rootsOnly = false);

// Gives what stands at path (the product's registry) fileMode, or
// folderMode when it is a folder. As root on what was opened there as a
// plain file or folder: the destination may be a folder that a user can
// write, where a link put at the name would hand the new mode to any file
// of the system. Anyone else changes it by name.
void set_installed_mode(const char *path, const char *what, mode_t fileMode, mode_t folderMode);

// Whether st belongs to the user setup runs as (the name/organisation
// answers in /usr/tmp, a private folder just made): a file of another user
// is left as it is.
bool owned_by_setups_user(const struct stat &st);

// Where private work folders are made: as root only /tmp, whose sticky bit
// keeps others from renaming what root made there (root's TMPDIR may name a
// folder others can write); anyone else $TMPDIR, else /tmp.
std::string private_folder_base();

// The home folder of the account uid, opened once: the files of the
// account are then made in it through this descriptor, so that nothing put
// at its path meanwhile is followed. As root it must be the account's own
// folder: reached through no link that root does not own, owned by uid and
// writable by no one else; when it is not, `notTheUsers` is set. An empty
// home is "/". Other users open it as any program would. An invalid Fd when
// the folder cannot be opened (errno set) or is not the user's own.
Fd open_home(const std::string &home, uid_t uid, bool &notTheUsers);

// A folder of a user's where root reads and writes that user's menu files:
// as root through no link that root does not own, so that a user's link to
// a folder of the system (HOME reaching /etc) does not have root's files
// made there; a refusal is printed. Anyone else opens it as any program
// would.
Fd open_users_folder(const char *dir);

// How much of a user's menu file open on fd setup reads: as root all of
// root's own, but at most 1 MiB (kMaxOthersMenuFile) of another user's,
// counted as it is read: a sparse file of any size costs that user nothing.
// Anyone else reads all of it.
constexpr off_t kMaxOthersMenuFile = off_t{1} << 20;
uint64_t menu_read_limit(int fd);

// Says on standard error that the menu file shown is another user's and
// larger than root reads, and is left as it is.
void say_too_large(const std::string &shown);

// Opens name (a user's menu file) in the user's folder dir for reading or
// writing in place. As root only as a plain file: the user may have planted
// a link to any file of the system. A file that is only read (oneLink
// false) may have other names; one written in place must have none. Another
// user's file already larger than kMaxOthersMenuFile is left alone. A file
// left alone: message naming it (shown), `leftAlone` set, -1. Anyone else
// opens it as any program would.
int open_users_file(int dir, const char *name, const std::string &shown, int flags, bool oneLink, bool &leftAlone);

// The file name (~/.auxchestrc, shown as shown) in the user's folder
// folder, opened for reading and appending and created when missing. As
// root never through a link, nor into a file with other links (it is
// appended to in place), and a new one is created 0644 and given to the
// owner of the folder, whose file it is. A user's own linked dotfiles are
// followed, as any program does.
Fd open_users_file_to_append(const char *folder, const char *name, const std::string &shown, bool &leftAlone);

// Makes name afresh in the user's folder dir (nothing may stand there), for
// a file that replaces one of the user's (like: that file open, or -1 for
// a new one). As root it is given, before anything is written, the owner
// and mode of the file it replaces, or for a new one the folder's owner
// and 0644, so that root leaves the user's files the user's. Anyone else
// makes it as any program would. An invalid Fd when it cannot be made, and
// nothing is left at the name.
Fd make_users_file(int dir, const char *name, int like);

// As root: says on standard error when the medium of the description at
// descriptionPath lies in a folder that another user controls (the
// description's folder, its SetupFiles folder or a folder on the way to
// them): that user can change what root reads and runs from it. Setup goes
// on, as that choice is root's; the line is kept for the run's log. A new
// description read starts a new run's warnings.
void warn_of_medium(const char *descriptionPath);

// As root: says once per file, on standard error and in the log, when a
// file of the medium that setup has opened (the description, a module it
// loads, a file or archive the install child reads) on fd is owned by
// another user or writable by group or others: that user decides what root
// installs or runs. The file that was opened is judged, never its name
// again, and setup goes on. Before the log is opened the line is kept for
// it.
void warn_of_medium_file(int fd, const std::string &path);

// Loads the module at path (dlopen with flags) from the file opened there
// and judged by warn_of_medium_file: the loader reads that file, never the
// name again. Its descriptor stays open for the process, one per module
// file, so that the name the loader knows the module by always stands for
// it. Without /proc the module is loaded by its name. NULL when it cannot
// be loaded; why then says why, naming path.
void *load_module(const std::string &path, int flags, std::string *why = nullptr);

} // namespace qv
