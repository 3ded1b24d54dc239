// Custom setup modules are verified when the description is read: real
// shared objects built from tests/fixtures/modules, found in the medium's
// SetupFiles directory and loaded with dlopen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/cdinst.h"
#include "support/capture.h"
#include "support/testutil.h"

namespace {

const std::string kHeader = "SetupVersion 1\nProductName Quorvanta\nProductVersion 2.0\n"
                            "ProductDirectory qv\nLogFile setup.log\n";

// A medium whose SetupFiles directory links to every check_* test module.
class Modules : public ::testing::Test {
protected:
    // The scratch medium is declared first because members are initialised in declaration order,
    // and path and setupFiles are built from it.
    qvtest::ScratchDir medium{"modules"};
    std::string path = medium / "cdinst.dat";
    std::string setupFiles = medium / "SetupFiles";

    void SetUp() override
    {
        // SetupFiles must exist before the module links can be placed inside it.
        qvtest::make_dirs(setupFiles);
        std::string built = qvtest::harness("QV_TEST_MODULES");
        // Five modules are linked, one for each outcome the check can reach. An ASSERT failing
        // inside SetUp ends the test before its body runs.
        for (const char *name : {"check_good", "check_float", "check_noversion", "check_noinit", "check_nofunc"}) {
            std::string so = std::string(name) + ".so";
            ASSERT_TRUE(qvtest::exists(built + "/" + so)) << so;
            // The reader finds the module through this link under SetupFiles. symlink returns
            // nonzero if the link name already exists, which fails the assertion.
            ASSERT_EQ(symlink((built + "/" + so).c_str(), (setupFiles + "/" + so).c_str()), 0);
        }
    }

    // Writes the header plus body, reads it back, and returns the parsed description. It is
    // nullptr when a module check fails. Everything the checks print on stderr comes back through
    // err.
    _QV_instCDinst *read(const std::string &body, std::string *err)
    {
        qvtest::write_file(path, kHeader + body);
        _QV_instCDinst *cd = nullptr;
        // Capture starts before the read so that messages printed during loading and checking end
        // up in err.
        qvtest::CaptureFd capture(STDERR_FILENO);
        cd = QV_instReadCDinst(path.c_str(), nullptr);
        *err = capture.finish();
        return cd;
    }
    std::string module(const char *name) const { return setupFiles + "/" + name; }
};

TEST_F(Modules, UsableModuleIsCheckedAndClosed)
{
    std::string err;
    // Both packages use check_good.so, so the second package gives a clean operation to rename
    // later. The escaped \\n in the C++ literal reaches the reader as backslash-n and comes back
    // as a real newline, as the argument check below shows.
    _QV_instCDinst *cd = read("Package \"p\" \"\"\nFunction \"checkInstall\" \"check_good.so\" \"arg\\none\"\n"
                              "Package \"q\" \"\"\nFunction \"initModule\" \"check_good.so\" \"\"\n",
                              &err);
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(err, "");
    const _QV_InstFunction &function = cd->firstPack->package->firstOper->u.function;
    EXPECT_STREQ(function.function, "checkInstall");
    EXPECT_STREQ(function.module, "check_good.so");
    EXPECT_STREQ(function.argument, "arg\none");
    // After a successful read, both handle and address are left null.
    EXPECT_EQ(function.handle, nullptr); // the check does not keep modules loaded
    EXPECT_EQ(function.address, nullptr);
    EXPECT_EQ(cd->firstPack->package->firstOper->size, 1);

    // The check looks up the function that the operation names now.
    QV_InstOperation *oper = cd->lastPack->package->firstOper;
    // strdup and std::free go together, so the field stays allocated with malloc.
    std::free(oper->u.function.function);
    oper->u.function.function = strdup("notThere");
    qvtest::CaptureFd capture(STDERR_FILENO);
    // The message names the module by its full SetupFiles path, along with the package and the
    // function as they stand now.
    EXPECT_EQ(validateModule(cd), 100);
    err = capture.finish();
    EXPECT_EQ(err, "Error: missing function in module\nModule: " + setupFiles +
                       "/check_good.so\nPackage: q\nFunction: notThere\n");
    QV_instFreeCDinst(cd);
}

struct FailureRow {
    const char *name;
    std::string body;
    // The expected stderr for the row. An empty string here would mean the read printed nothing.
    std::string err; // %M stands for the medium's SetupFiles directory
};

TEST_F(Modules, FailedChecksFailTheRead)
{
    // Every row expects the read to fail. In the float row, both version numbers print as
    // 1.100000. In the last row, check_nofunc.so goes unreported because the load failure stops
    // the check before it.
    const FailureRow rows[] = {
        {"version written as a float",
         "Package \"p\" \"\"\nFunction \"checkInstall\" \"check_float.so\" \"\"\n",
         "Error: version number of module is invalid\nModule: %M/check_float.so\nPackage: p\n"
         "Current version: 1.100000\nRequired version: 1.100000\n"},
        {"no version", "Package \"p\" \"\"\nFunction \"checkInstall\" \"check_noversion.so\" \"\"\n",
         "Error: there is no version number in module\nModule: %M/check_noversion.so\nPackage: p\n"},
        {"no initModule and no function: two messages",
         "Package \"p\" \"\"\nFunction \"notThere\" \"check_noinit.so\" \"\"\n",
         "Error: missing function in module\nModule: %M/check_noinit.so\nPackage: p\nFunction: initModule\n"
         "Error: missing function in module\nModule: %M/check_noinit.so\nPackage: p\nFunction: notThere\n"},
        {"named function missing", "Package \"p\" \"\"\nFunction \"checkInstall\" \"check_nofunc.so\" \"\"\n",
         "Error: missing function in module\nModule: %M/check_nofunc.so\nPackage: p\nFunction: checkInstall\n"},
        {"empty function name", "Package \"p\" \"\"\nFunction \"\" \"check_good.so\" \"\"\n",
         "Error: missing function in module\nModule: %M/check_good.so\nPackage: p\nFunction: \n"},
        {"every operation is checked",
         "Package \"p\" \"\"\nFunction \"checkInstall\" \"check_noversion.so\" \"\"\n"
         "Function \"checkInstall\" \"check_good.so\" \"\"\n"
         "Package \"q\" \"\"\nFunction \"checkInstall\" \"check_nofunc.so\" \"\"\n",
         "Error: there is no version number in module\nModule: %M/check_noversion.so\nPackage: p\n"
         "Error: missing function in module\nModule: %M/check_nofunc.so\nPackage: q\nFunction: checkInstall\n"},
        {"a module that does not load stops the check",
         "Package \"p\" \"\"\nFunction \"f\" \"missing.so\" \"\"\nFunction \"f\" \"check_nofunc.so\" \"\"\n",
         "Error: unable to load %M/missing.so\n%M/missing.so: cannot open shared object file: No such file or "
         "directory\n"},
    };
    for (const FailureRow &row : rows) {
        // Failures inside the loop are labelled with the row's name.
        SCOPED_TRACE(row.name);
        std::string expected = row.err;
        // Each %M is replaced by setupFiles. For example, "%M/check_float.so" becomes setupFiles +
        // "/check_float.so".
        for (size_t at; (at = expected.find("%M")) != std::string::npos;)
            expected.replace(at, 2, setupFiles);
        std::string err;
        EXPECT_EQ(read(row.body, &err), nullptr);
        EXPECT_EQ(err, expected);
    }
}

} // namespace
