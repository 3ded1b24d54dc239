// The destination dialog and its folder chooser on a real display: what the
// dialog shows, the folders the chooser takes, makes or refuses, the switch
// to maintenance when a folder holds an earlier installation, and the step
// on to the main dialog.
#include "support/xfixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <Xm/FileSB.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/TextF.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "engine/util.h"
#include "support/capture.h"
#include "wizard/glue.h"
#include "wizard_medium.h"

namespace {

using qvtest::box_child;
using qvtest::find;
using qvtest::label_text;
using qvtest::press;
using qvtest::press_box;
using qvtest::text_of;
using qvtest::window_title;

std::string root()
{
    return CDInstPtr && CDInstPtr->rootDest ? CDInstPtr->rootDest : "<none>";
}

// Looks the chooser up by its widget name. It is nullptr once QV_instChangeDestination has
// destroyed the chooser's shell after its loop ends.
Widget chooser()
{
    return find("*fsbChangeDestinationSelection");
}

// Once the chooser is up: types text into its selection field, schedules
// next (what the press will lead to, a question perhaps) and presses OK.
void choose(const std::string &text, std::function<void()> next = {})
{
    // text and next are captured by value because the handler runs later, after choose() has
    // returned.
    qvtest::when_found("*fsbChangeDestinationSelection", [text, next](Widget box) {
        XmTextFieldSetString(XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT), const_cast<char *>(text.c_str()));
        // next runs before OK is pressed. The OK callback raises its question or error box inside
        // the press and waits there for an answer, so the handler for that box must already be
        // registered.
        if (next)
            next();
        press(XmFileSelectionBoxGetChild(box, XmDIALOG_OK_BUTTON));
    });
}

// Once a message box is up: records its text and presses its first
// (answer 0) or second button; next runs once the chooser's OK callback
// that asked is over.
void answer(std::string *text, int button, std::function<void()> next = {})
{
    qvtest::when_found("*mbOkCancel", [text, button, next](Widget box) {
        *text = label_text(box_child(box, XmDIALOG_MESSAGE_LABEL));
        // Answer 0 presses OK ("Yes") and any other answer presses Cancel ("No"). The chooser's OK
        // callback treats a result of 0 from QV_instOkCancelMessageBox as yes.
        press_box(box, button == 0 ? XmDIALOG_OK_BUTTON : XmDIALOG_CANCEL_BUTTON);
        if (next)
            qvtest::after(50, next);
    });
}

class DestinationTest : public qvtest::XTest {
protected:
    void SetUp() override
    {
        XTest::SetUp();
        // The last test uses EXPECT_EXIT. The threadsafe style runs the death test in a freshly
        // started copy of the binary rather than a bare fork of this one, which already holds a
        // display connection.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // With umask 022, folders that make_checked_folder creates come out 0755, which
        // AMissingFolderIsMadeWithItsParentsWhenTheUserSaysYes checks, whatever umask the runner
        // had.
        umask(022);
        // The installation mode is global and the maintenance tests leave it at 1, so every test
        // starts from 0.
        QV_instInstallationMode = 0;
        medium.load_simple();
    }
    void TearDown() override
    {
        QV_instInstallationMode = 0;
        XTest::TearDown();
    }

    // The destination dialog, managed and mapped.
    Widget open_dialog()
    {
        // The map callback fills in the field, the free space and the title. Those values are read
        // only after wait_mapped succeeds.
        Widget box = CreatembChangeDestination(mainShell());
        XtManageChild(box);
        EXPECT_TRUE(qvtest::wait_mapped(box));
        return box;
    }

    // An earlier installation of the test product below folder.
    void install_history(const std::string &folder)
    {
        // rootDest is pointed at folder for a moment so that the product destination is built
        // below it by the wizard's own accessor. The old pointer goes back before folder's buffer
        // can go away.
        char *saved = CDInstPtr->rootDest;
        CDInstPtr->rootDest = const_cast<char *>(folder.c_str());
        const std::string dest = QV_instGetDestinationDirectory();
        CDInstPtr->rootDest = saved;
        // A history of version 1.0 holding the first suite is what QV_UpdateSuiteHistory in the
        // chooser's OK callback finds, which makes it ask about maintenance.
        ASSERT_EQ(QV_InitHistoryFile(dest.c_str(), qvtest::kProduct, "1.0"), 0);
        ASSERT_EQ(QV_UpdateHistoryFile(dest.c_str(), CDInstPtr->firstSuite), 0);
    }

    qvtest::WizardMedium medium;
    qvtest::ScratchDir scratch{"dest"};
};

TEST_F(DestinationTest, ShowsTheRootDestinationAndTheFreeSpaceBelowIt)
{
    // The root is made here, so the dialog shows an existing folder with a partition to measure.
    qvtest::make_dirs(medium.root());
    Widget box = open_dialog();
    EXPECT_STREQ(XtName(box), "mbChangeDestination");
    EXPECT_STREQ(XtName(XtParent(box)), "dsChangeDestination");
    EXPECT_EQ(window_title(box), "Quorvanta Test setup");
    // The map callback unmanages the Help button each time the dialog appears.
    EXPECT_FALSE(XtIsManaged(box_child(box, XmDIALOG_HELP_BUTTON)));
    EXPECT_EQ(label_text(box_child(box, XmDIALOG_OK_BUTTON)), "OK");
    EXPECT_EQ(label_text(box_child(box, XmDIALOG_CANCEL_BUTTON)), "Exit Setup");

    EXPECT_EQ(label_text(find(box, "*label")),
              "Setup will install the program in the following destination directory.\n\n"
              "To install to this directory, click OK.\n\n"
              "To install to a different directory, click the Change Destination button.\n\n"
              "You can choose not to install, or change the destination directory later during setup.");
    EXPECT_EQ(label_text(find(box, "*label2")),
              "If this is a network installation,\nplease type the network path (/MountPoint/Quorvanta)");
    EXPECT_EQ(label_text(find(box, "*label1")), "Available space: ");
    EXPECT_EQ(label_text(find(box, "*pushButton")), "Change Destination");

    // rootDest holds no trailing slash (see root()), while the accessor that fills this field
    // returns the root with one.
    EXPECT_EQ(text_of(tfChangeDestination), medium.root() + "/");
    Boolean editable = True;
    XtVaGetValues(tfChangeDestination, XmNeditable, &editable, nullptr);
    EXPECT_FALSE(editable) << "the destination changes only through the chooser";
    // Only the form is checked, because the figure depends on the host: an optional space, digits
    // with exactly two decimals and a unit, for example " 12.34 GB".
    EXPECT_TRUE(qvtest::matches_ere(label_text(laChangeDestinationAvailableSpace), " ?[0-9]+\\.[0-9]{2} (KB|MB|GB)"))
        << label_text(laChangeDestinationAvailableSpace);

    // More than two colours in the capture shows that the dialog was actually drawn, not left
    // blank.
    EXPECT_GT(qvtest::image_colours(qvtest::screenshot("destination_dialog")), 2);
}

TEST_F(DestinationTest, TheFreeSpaceIsLeftEmptyWithoutADestination)
{
    // No root: there is no destination whose partition could be measured
    // (the current directory's would be the wrong one).
    free(CDInstPtr->rootDest);
    // An empty heap copy takes the root's place because the chooser's OK callback releases
    // rootDest with free().
    CDInstPtr->rootDest = strdup("");
    open_dialog();
    // destination_free_space returns "" when there is no destination, so the label is left empty
    // rather than showing the current directory's partition.
    EXPECT_EQ(label_text(laChangeDestinationAvailableSpace), "");
    EXPECT_EQ(text_of(tfChangeDestination), "");
}

// The root from the loaded description is never made here. start_folder's stat fails and it falls
// back to getcwd.
TEST_F(DestinationTest, TheChooserOpensInTheWorkingDirectoryWhenTheRootIsMissing)
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string mask, field, listLabel;
    unsigned char style = 0;
    bool helpShown = true;
    std::string title;
    qvtest::when_found("*fsbChangeDestinationSelection", [&](Widget box) {
        XmString dirMask = nullptr, label = nullptr;
        XtVaGetValues(box, XmNdirMask, &dirMask, XmNfileListLabelString, &label, XmNdialogStyle, &style, nullptr);
        mask = qvtest::xmstring_text(dirMask);
        listLabel = qvtest::xmstring_text(label);
        XmStringFree(dirMask);
        XmStringFree(label);
        field = text_of(XmFileSelectionBoxGetChild(box, XmDIALOG_TEXT));
        helpShown = XtIsManaged(XmFileSelectionBoxGetChild(box, XmDIALOG_HELP_BUTTON));
        title = window_title(box);
        qvtest::screenshot("destination_chooser");
        press(XmFileSelectionBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    });
    // QV_instChangeDestination runs its own loop until chooserDone is set. The handler above
    // presses Cancel, which sets it, and only then does the call return. Like the activate
    // callback, the test passes the dialog's shell as the parent.
    QV_instChangeDestination(XtParent(open_dialog()));

    EXPECT_EQ(mask, std::string(cwd) + "/*");
    EXPECT_EQ(field, medium.root() + "/") << "the field shows the root destination even when it is missing";
    EXPECT_EQ(listLabel, "Destination");
    EXPECT_EQ(style, XmDIALOG_FULL_APPLICATION_MODAL);
    EXPECT_FALSE(helpShown);
    EXPECT_EQ(title, "Quorvanta Test setup");
    EXPECT_EQ(chooser(), nullptr) << "the chooser is gone once it returns";
    EXPECT_EQ(root(), medium.root()) << "Cancel keeps the root destination";
}

// The pixel columns of a rectangle of a drawable that hold the colour ink.
int ink_columns(Display *display, Drawable d, int x, int y, unsigned width, unsigned height, Pixel ink)
{
    // With ZPixmap and AllPlanes, XGetPixel yields whole pixel values that compare directly with
    // the list's foreground. An unreadable area returns -1, which shows_whole never accepts.
    XImage *image = XGetImage(display, d, x, y, width, height, AllPlanes, ZPixmap);
    if (!image)
        return -1;
    int columns = 0;
    // A column counts once if any of its rows holds ink, so the total measures how far the text
    // reaches. For example, a name drawn over 120 columns but clipped after 80 gives 80, not 120.
    for (unsigned col = 0; col < width; ++col) {
        unsigned row = 0;
        while (row < height && XGetPixel(image, static_cast<int>(col), static_cast<int>(row)) != ink)
            ++row;
        columns += row < height;
    }
    XDestroyImage(image);
    return columns;
}

// Whether the list's row at position shows name whole: as much ink as the
// name drawn alone in the list's font and colours.
bool shows_whole(Widget list, int position, const std::string &name)
{
    Position x = 0, y = 0;
    Dimension width = 0, height = 0;
    // XmListPosToBounds fails for an item that is not visible. It also fails for the position past
    // the end that std::find yields when the path is absent.
    if (!XmListPosToBounds(list, position, &x, &y, &width, &height))
        return false;
    XmRenderTable fonts = nullptr;
    Pixel ink = 0, paper = 0;
    // The reference drawing uses the list's own render table and colours, so its ink columns match
    // what the list draws for the same name.
    XtVaGetValues(list, XmNrenderTable, &fonts, XmNforeground, &ink, XmNbackground, &paper, nullptr);
    Display *display = XtDisplay(list);
    XmString text = XmStringCreateLocalized(const_cast<char *>(name.c_str()));
    const Dimension textWidth = XmStringWidth(fonts, text);
    Pixmap alone = XCreatePixmap(display, XtWindow(list), textWidth, height, DefaultDepthOfScreen(XtScreen(list)));
    GC gc = XCreateGC(display, alone, 0, nullptr);
    XSetForeground(display, gc, paper);
    // The background is filled first because a new pixmap's contents are undefined and could hold
    // stray ink pixels.
    XFillRectangle(display, alone, gc, 0, 0, textWidth, height);
    XSetForeground(display, gc, ink);
    XmStringDraw(display, alone, fonts, text, gc, 0, 0, textWidth, XmALIGNMENT_BEGINNING, XmSTRING_DIRECTION_L_TO_R,
                 nullptr);
    const int drawn = ink_columns(display, alone, 0, 0, textWidth, height, ink);
    const int shown = ink_columns(display, XtWindow(list), x, y, width, height, ink);
    XFreeGC(display, gc);
    XFreePixmap(display, alone);
    XmStringFree(text);
    // drawn > 0 rules out a drawing that left no ink. Equal counts mean every ink column of the
    // name reached the row, while a cut name shows fewer.
    return drawn > 0 && shown == drawn;
}

// The "Destination" list shows the longest folder name whole, whether the
// chooser went there from a folder that holds only "." and "..", or the
// names are short.
TEST_F(DestinationTest, TheChooserOpensInAnExistingRoot)
{
    qvtest::make_dirs(medium.root());
    // The two rounds cover a name far longer than the rest and "base-CD", which is only a little
    // longer than "base" and "doc".
    const std::vector<std::string> longest = {"a-rather-long-folder-name-here", "base-CD"};
    qvtest::make_dirs(scratch / "other/base");
    qvtest::make_dirs(scratch / "other/doc");
    std::string mask;
    Dimension boxWidth = 0;
    std::vector<std::string> cut;
    qvtest::when_found("*fsbChangeDestinationSelection", [&](Widget box) {
        XmString dirMask = nullptr;
        XtVaGetValues(box, XmNdirMask, &dirMask, nullptr);
        mask = qvtest::xmstring_text(dirMask);
        XmStringFree(dirMask);
        Widget list = XmFileSelectionBoxGetChild(box, XmDIALOG_LIST);
        for (const std::string &name : longest) {
            // From the root, which holds only "." and "..", to a folder
            // whose longest name is name.
            qvtest::make_dirs(scratch / ("other/" + name));
            // Each round lists the root first, which holds only "." and "..", then the folder.
            // list_folders refits after each search, so the second layout must widen what the
            // first sized for the short entries.
            for (const std::string &folder : {medium.root(), scratch / "other"}) {
                XmString search = XmStringCreateLocalized(const_cast<char *>((folder + "/*").c_str()));
                XmFileSelectionDoSearch(box, search);
                XmStringFree(search);
            }
            // The long folder is removed after its search, so the next round's longest name is a
            // different one. The list keeps the items it has already shown.
            qvtest::remove_tree(scratch / ("other/" + name));
            const std::vector<std::string> items = qvtest::list_items(list);
            // Items are whole paths, and names_width measures only what follows the last slash.
            // Motif list positions count from 1.
            const int position = static_cast<int>(
                std::find(items.begin(), items.end(), scratch / ("other/" + name)) - items.begin() + 1);
            // The refit and the redraw reach the window asynchronously, so the check polls and
            // gives up after 10000.
            if (!qvtest::wait_until([&] { return shows_whole(list, position, name); }, 10000))
                cut.push_back(name);
        }
        XtVaGetValues(box, XmNwidth, &boxWidth, nullptr);
        press(XmFileSelectionBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    });
    QV_instChangeDestination(mainShell());
    EXPECT_EQ(mask, medium.root() + "/*") << "repeated slashes are collapsed";
    EXPECT_EQ(cut, std::vector<std::string>{}) << "folder names cut in the list";
    // fit_destination_list moves the boundary between the two lists inside the box. The box keeps
    // the 500 pixels it was created with.
    EXPECT_EQ(boxWidth, 500);
}

TEST_F(DestinationTest, AnExistingFolderBecomesTheRootAndTheDialogShowsIt)
{
    const std::string folder = scratch / "other place";
    qvtest::make_dirs(folder);
    Widget box = open_dialog();
    choose(folder);
    // The press runs the activate callback, which returns only after the chooser closes. The mode
    // stays 0, so show_destination refreshes the field and the free space.
    press(find(box, "*pushButton"));

    EXPECT_EQ(root(), folder);
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_EQ(QV_instInstallationMode, 0);
    EXPECT_TRUE(XtIsManaged(box)) << "the destination dialog stays";
    EXPECT_EQ(text_of(tfChangeDestination), folder + "/");
    EXPECT_TRUE(qvtest::matches_ere(label_text(laChangeDestinationAvailableSpace), " ?[0-9]+\\.[0-9]{2} (KB|MB|GB)"));
}

TEST_F(DestinationTest, AMissingFolderIsMadeWithItsParentsWhenTheUserSaysYes)
{
    // Three levels are missing, and their names hold a blank and a quote. The question quotes the
    // path as typed, and make_checked_folder makes each level.
    const std::string folder = scratch / "new/with blank/and 'quote'";
    std::string question;
    choose(folder);
    answer(&question, 0);
    QV_instChangeDestination(mainShell());

    EXPECT_EQ(question, "The destination folder:\n'" + folder + "'\ndoes not exist. Do you want to create it?");
    EXPECT_EQ(root(), folder);
    for (const std::string &dir : {scratch / "new", scratch / "new/with blank", folder}) {
        struct stat st;
        ASSERT_EQ(stat(dir.c_str(), &st), 0) << dir;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << dir;
        EXPECT_EQ(st.st_mode & 07777, 0755u) << dir;
    }
}

TEST_F(DestinationTest, NoToMakingAFolderKeepsTheChooserAndTheRoot)
{
    const std::string folder = scratch / "not made";
    std::string question;
    bool chooserStayed = false;
    choose(folder, [&] {
        // On "No" the OK callback returns without setting chooserDone, so the chooser stays up.
        // After the 50 delay the nested handler finds it with the root untouched and cancels.
        answer(&question, 1, [&] {
            qvtest::when_found("*fsbChangeDestinationSelection", [&](Widget box) {
                chooserStayed = true;
                EXPECT_EQ(root(), medium.root());
                press(XmFileSelectionBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
            });
        });
    });
    QV_instChangeDestination(mainShell());

    EXPECT_NE(question.find("does not exist"), std::string::npos) << question;
    EXPECT_TRUE(chooserStayed);
    EXPECT_FALSE(qvtest::exists(folder));
    EXPECT_EQ(root(), medium.root());
}

TEST_F(DestinationTest, ARelativeNameIsTakenFromTheWorkingDirectory)
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    qvtest::make_dirs(scratch / "here/sub dir");
    // A path without a leading slash is joined to the working directory by QV_instBuildPath in the
    // chooser's OK callback.
    ASSERT_EQ(chdir((scratch / "here").c_str()), 0);
    choose("sub dir");
    QV_instChangeDestination(mainShell());
    // The directory is restored before any check, so a failure does not leave later tests running
    // inside the scratch folder.
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(root(), scratch / "here/sub dir");
}

TEST_F(DestinationTest, FoldersThatCannotHoldTheProductAreRefused)
{
    qvtest::write_file(scratch / "plain file", "x");
    struct Refused {
        std::string typed;
        std::string message;
    };
    // At QV_PATH_MAX + 1 characters this fails the plain length check in the OK callback.
    const std::string tooLong = "/" + std::string(QV_PATH_MAX, 'd');
    // Leaves room for nothing but "/QvTest/" short of the limit.
    const std::string noRoomForProduct = scratch.path() + "/" + std::string(QV_PATH_MAX - scratch.path().size() - 4, 'e');
    std::vector<Refused> cases = {
        {scratch / "plain file", "The destination folder:\n'" + scratch / "plain file" + "'\nis not a directory."},
        {tooLong, "The destination folder path is too long.\nPlease choose a folder with a shorter path."},
        {noRoomForProduct, "The destination folder path is too long.\nPlease choose a folder with a shorter path."},
        {scratch / "a\nb", "The destination folder path contains a line break.\nPlease choose another folder."},
    };
    // tree_refusal only has something to refuse when setup runs as root. The shared folder with
    // mode 1777 is made, and the case added, only then.
    if (geteuid() == 0) {
        // As root: a folder everyone may write to, where another user made
        // the product folder first.
        const std::string shared = scratch / "shared";
        qvtest::make_dirs(shared + "/QvTest");
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        ASSERT_EQ(chown((shared + "/QvTest").c_str(), 65534, 65534), 0);
        cases.push_back({shared, "Setup runs as root and will not use " + shared +
                                     ", a folder writable by group root (gid 0) and by others (mode 1777):\nchoose a "
                                     "folder only root may write to, or run setup with -noroot"});
    }
    // Each case is a whole chooser round: the error box is answered, the chooser is found still
    // open, then cancelled. The root must stay the loaded one.
    for (const Refused &c : cases) {
        std::string message;
        bool chooserStayed = false;
        choose(c.typed, [&] {
            answer(&message, 0, [&] {
                qvtest::when_found("*fsbChangeDestinationSelection", [&](Widget box) {
                    chooserStayed = true;
                    press(XmFileSelectionBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
                });
            });
        });
        QV_instChangeDestination(mainShell());
        EXPECT_EQ(message, c.message) << c.typed.substr(0, 80);
        EXPECT_TRUE(chooserStayed) << c.typed.substr(0, 80);
        EXPECT_EQ(root(), medium.root()) << c.typed.substr(0, 80);
    }
    // The line break is checked before anything touches the file system, so the folder is never
    // made.
    EXPECT_FALSE(qvtest::exists(scratch / "a\nb"));
}

TEST_F(DestinationTest, AnEarlierInstallationOffersMaintenanceAndNoKeepsTheNewRoot)
{
    const std::string folder = scratch / "installed before";
    qvtest::make_dirs(folder);
    install_history(folder);

    std::string first, second;
    bool rootInForce = false;
    choose(folder, [&] {
        // The OK callback stores the new rootDest before it asks about maintenance, so even after
        // "No" the root is already the chosen folder.
        answer(&first, 1, [&] {
            // "No": the chooser stays, the new root is already in force.
            qvtest::when_found("*fsbChangeDestinationSelection", [&](Widget) {
                rootInForce = root() == folder;
                EXPECT_EQ(QV_instInstallationMode, 0);
                // The second OK runs the history check again and asks the same question. "Yes"
                // sets mode 1 and ends the chooser.
                choose(folder, [&] { answer(&second, 0); });
            });
        });
    });
    QV_instChangeDestination(mainShell());

    EXPECT_EQ(first, "Previous installation found.\nDo you want to run setup in maintenance mode ?");
    EXPECT_EQ(second, first);
    EXPECT_TRUE(rootInForce);
    EXPECT_EQ(QV_instInstallationMode, 1);
    EXPECT_EQ(chooser(), nullptr);
    EXPECT_EQ(root(), folder);
}

TEST_F(DestinationTest, MaintenanceReplacesTheDestinationDialog)
{
    const std::string folder = scratch / "installed";
    qvtest::make_dirs(folder);
    install_history(folder);
    std::string question;
    Widget box = open_dialog();
    choose(folder, [&] { answer(&question, 0); });
    press(find(box, "*pushButton"));
    // Xt completes a widget's destruction only after the current dispatch is over. Pumping lets
    // the destination dialog's shell actually go before it is looked for.
    qvtest::pump(50);

    EXPECT_EQ(QV_instInstallationMode, 1);
    EXPECT_EQ(find("*dsChangeDestination"), nullptr);
    ASSERT_NE(mbMaintenance, nullptr);
    EXPECT_TRUE(XtIsManaged(mbMaintenance));
    EXPECT_EQ(QV_instGetTLShell(mbMaintenance), mainShell());
}

TEST_F(DestinationTest, OKGoesOnToTheMainDialogOfConfigurationOne)
{
    _QV_InstConfigList *first = QV_instGetConfigFromId(CDInstPtr, 1);
    ASSERT_NE(first, nullptr);
    // The stale parent checks that the OK callback clears configuration 1's parent before handing
    // it to the main dialog.
    first->parent = QV_instGetConfigFromId(CDInstPtr, 3); // left over from some earlier way
    Widget box = open_dialog();
    press_box(box, XmDIALOG_OK_BUTTON);
    qvtest::pump(50);

    EXPECT_EQ(find("*dsChangeDestination"), nullptr);
    ASSERT_NE(mbMainDlg, nullptr);
    EXPECT_TRUE(XtIsManaged(mbMainDlg));
    EXPECT_EQ(QV_instGetTLShell(mbMainDlg), mainShell());
    EXPECT_EQ(first->parent, nullptr);
    EXPECT_EQ(QV_InstGetLastConfig(), first);
    EXPECT_EQ(label_text(box_child(mbMainDlg, XmDIALOG_CANCEL_BUTTON)), "Exit Setup");
}

TEST_F(DestinationTest, OKWithoutConfigurationOneEndsSetupWithOne)
{
    // The description has configurations 2 and 3 but no 1, so QV_instGetConfigFromId(CDInstPtr, 1)
    // returns null.
    medium.load("Package \"core\" \"\"\nSuite \"Main\" core\nConfigBegin\n2 MainDlg \"Other\" \"\" \"\" 3\n"
                "3 Suite \"Main\" \"\" \"\" 1\nConfigEnd\n");
    // The OK callback calls std::exit(1) once its error box is answered, so this runs in a
    // death-test child.
    EXPECT_EXIT(
        {
            qvtest::when_found("*mbOkCancel", [](Widget question) {
                // The message, the OK label and whether Cancel is managed go to stderr for the
                // matcher. A null Cancel label is expected to leave Cancel hidden, hence [0].
                std::fprintf(stderr, "[%s][%s][%d]\n",
                             label_text(box_child(question, XmDIALOG_MESSAGE_LABEL)).c_str(),
                             label_text(box_child(question, XmDIALOG_OK_BUTTON)).c_str(),
                             XtIsManaged(box_child(question, XmDIALOG_CANCEL_BUTTON)));
                press_box(question, XmDIALOG_OK_BUTTON);
            });
            press_box(open_dialog(), XmDIALOG_OK_BUTTON);
            std::fputs("still running\n", stderr);
            std::exit(3);
        },
        ::testing::ExitedWithCode(1),
        "\\[Error: invalid or incomplete setup configuration file\\]\\[Exit Setup\\]\\[0\\]");
}

} // namespace
