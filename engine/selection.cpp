// Selection state of the configuration tree: the walks that set the
// installed and selected states, count which suites need each package and
// how many packages a selection changes.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/cdinst.h"
#include "engine/driver.h"
#include "engine/internal.h"

namespace {

_QV_InstSuiteList *suiteOf(const _QV_InstConfigList *config)
{
    return config->data.suite ? config->data.suite->suite : nullptr;
}

// The suites the walks below config reach: through options lists, as the
// passes go, not into a main dialog's choices.
void collect_walked(const _QV_instCDinst *cdinst, const _QV_InstConfigList *config,
                    std::vector<const _QV_InstSuiteList *> &walked)
{
    if (!config)
        return;
    if (config->type == QV_CONFIG_SUITE)
        walked.push_back(suiteOf(config));
    else if (config->type == QV_CONFIG_CUSDLG)
        for (int32_t id : qv::children(config))
            collect_walked(cdinst, QV_instGetConfigFromId(cdinst, id), walked);
}

// The in-use counts of the suites below config, cleared or counted.
void count_below(const _QV_instCDinst *cdinst, _QV_InstConfigList *config, int clear)
{
    if (!cdinst || !config) {
        std::puts("Invalid args to UpdateNumInUseFlag");
        return;
    }
    switch (config->type) {
    case QV_CONFIG_SUITE: {
        if (!clear && config->selected != 1)
            return;
        _QV_InstSuiteList *suite = suiteOf(config);
        for (_QV_InstPackNode *node = suite ? suite->firstPack : nullptr; node; node = node->next) {
            if (!node->package)
                continue;
            if (clear)
                node->package->inUse = 0;
            else
                node->package->inUse++;
        }
        return;
    }
    case QV_CONFIG_CUSDLG:
        for (int32_t id : qv::children(config))
            count_below(cdinst, QV_instGetConfigFromId(cdinst, id), clear);
        return;
    default:
        std::puts("invalid suite type to UpdateNumInUseFlag");
        return;
    }
}

} // namespace

namespace qv {

namespace {

// The suites the walks below config never reach, for which keep says yes.
template <typename Keep>
std::vector<_QV_InstSuiteList *> suites_outside(const _QV_instCDinst *cdinst, const _QV_InstConfigList *config,
                                                Keep keep)
{
    std::vector<_QV_InstSuiteList *> found;
    if (!cdinst || !config)
        return found;
    std::vector<const _QV_InstSuiteList *> walked;
    collect_walked(cdinst, config, walked);
    for (_QV_InstSuiteList *s = cdinst->firstSuite; s; s = s->next)
        if (keep(s) && std::find(walked.begin(), walked.end(), s) == walked.end())
            found.push_back(s);
    return found;
}

} // namespace

std::vector<_QV_InstSuiteList *> suites_kept_outside(const _QV_instCDinst *cdinst, const _QV_InstConfigList *config)
{
    // Remove all takes every package away, shared or not.
    if (install_run().removeAll)
        return {};
    return suites_outside(cdinst, config, [](const _QV_InstSuiteList *s) { return s->installed != 0; });
}

std::vector<_QV_InstSuiteList *> suites_removed_outside(const _QV_instCDinst *cdinst,
                                                        const _QV_InstConfigList *config)
{
    if (!install_run().removeAll)
        return {};
    return suites_outside(cdinst, config, [](const _QV_InstSuiteList *s) {
        for (const _QV_InstPackNode *node = s->firstPack; node; node = node->next)
            if (node->package && node->package->installed)
                return true;
        return false;
    });
}

} // namespace qv

extern "C" {

// Selects (or deselects) a configuration and every list and suite below it.
// A main dialog's buttons are separate choices, so its children keep their
// own states.
void QV_instMarkAllConfig(_QV_InstConfigList *config, int value)
{
    if (!config)
        return;
    config->selected = value;
    if (config->type != QV_CONFIG_CUSDLG)
        return;
    for (int32_t id : qv::children(config))
        QV_instMarkAllConfig(QV_instGetConfigFromId(CDInstPtr, id), value);
}

void QV_instResetAllConfig(const _QV_instCDinst *cdinst, _QV_InstConfigList *config, QV_instSuiteState state)
{
    if (!config)
        return;
    config->installed = state;
    config->selected = state;
    if (config->type != QV_CONFIG_CUSDLG)
        return;
    for (int32_t id : qv::children(config))
        QV_instResetAllConfig(cdinst, QV_instGetConfigFromId(cdinst, id), state);
}

// 1 when every options list below config (and config itself when
// requireSelf is set) is selected; suites and main dialogs do not count.
int QV_instIsAllConfigSelected(_QV_InstConfigList *config, int requireSelf)
{
    if (!config || config->type != QV_CONFIG_CUSDLG)
        return 1;
    if (requireSelf && !config->selected)
        return 0;
    int all = 1;
    for (int32_t id : qv::children(config)) {
        _QV_InstConfigList *child = QV_instGetConfigFromId(CDInstPtr, id);
        if (child)
            all &= QV_instIsAllConfigSelected(child, 1);
    }
    return all;
}

// clear != 0 zeroes the in-use counts of the packages below config; clear 0
// adds one for every selected suite that lists the package. Callers clear
// first and count second on the same configuration. An installed suite that
// the walks below config never reach stays installed whatever is chosen
// there, and counts too, so that no package it lists is removed.
void UpdateNumInUseFlag(const _QV_instCDinst *cdinst, _QV_InstConfigList *config, int clear)
{
    count_below(cdinst, config, clear);
    if (!config || (config->type != QV_CONFIG_SUITE && config->type != QV_CONFIG_CUSDLG))
        return;
    for (_QV_InstSuiteList *suite : qv::suites_kept_outside(cdinst, config))
        for (_QV_InstPackNode *node = suite->firstPack; node; node = node->next)
            if (node->package)
                node->package->inUse = clear ? 0 : node->package->inUse + 1;
    // What a Remove all takes away outside config is needed by nothing.
    if (clear)
        for (_QV_InstSuiteList *suite : qv::suites_removed_outside(cdinst, config))
            for (_QV_InstPackNode *node = suite->firstPack; node; node = node->next)
                if (node->package)
                    node->package->inUse = 0;
}

// How many packages the selection below config installs (needed and not
// installed) or removes (installed and needed by no suite that stays). The
// in-use counts must be fresh (UpdateNumInUseFlag).
int NumPackagesAffected(const _QV_instCDinst *cdinst, _QV_InstConfigList *config)
{
    if (!cdinst || !config) {
        std::puts("Invalid args to NumPackagesAffected");
        return 0;
    }
    switch (config->type) {
    case QV_CONFIG_SUITE: {
        if (config->selected == 1 && config->installed == 1)
            return 0;
        _QV_InstSuiteList *suite = suiteOf(config);
        int count = 0;
        for (_QV_InstPackNode *node = suite ? suite->firstPack : nullptr; node; node = node->next) {
            const _QV_InstPackage *p = node->package;
            if (!p)
                continue;
            // A suite neither installed nor wanted still has packages to
            // remove when its removal was cut short: those still listed.
            const bool adds = p->inUse != 0 && p->installed == 0 && config->selected != config->installed;
            if (adds || (p->installed == 1 && p->inUse == 0))
                ++count;
        }
        return count;
    }
    case QV_CONFIG_CUSDLG: {
        int count = 0;
        for (int32_t id : qv::children(config))
            count += NumPackagesAffected(cdinst, QV_instGetConfigFromId(cdinst, id));
        return count;
    }
    default:
        std::puts("invalid suite type to NumPackagesAffected");
        return 0;
    }
}

// Marks the configuration of one installed suite (found in the history
// file) as installed and selected, together with every list on the way
// down to it, and the suite's packages as installed. A main dialog is not
// searched through: the search moves on to the records that follow it.
int UpdateInstalledFlag(const _QV_instCDinst *cdinst, _QV_InstConfigList *config, _QV_InstSuiteList *suite, int value)
{
    // A chain of main dialogs is walked in a loop rather than by recursion;
    // whatever the record after them finds, the answer is 0.
    bool passedMainDlg = false;
    while (config && config->type != QV_CONFIG_SUITE && config->type != QV_CONFIG_CUSDLG) {
        config = config->next;
        passedMainDlg = true;
    }
    if (!config)
        return 0;

    int found = 0;
    if (config->type == QV_CONFIG_SUITE) {
        if (suiteOf(config) != suite)
            return 0;
        config->installed = value;
        config->selected = value;
        if (!suite) {
            std::puts("Null pList to UpdateInstalledFlag");
            return passedMainDlg ? 0 : 1;
        }
        for (_QV_InstPackNode *node = suite->firstPack; node; node = node->next)
            if (node->package)
                node->package->installed = 1;
        found = 1;
    } else {
        for (int32_t id : qv::children(config))
            if (UpdateInstalledFlag(cdinst, QV_instGetConfigFromId(cdinst, id), suite, value))
                found = 1;
        if (found) {
            config->installed = value;
            config->selected = value;
        }
    }
    return passedMainDlg ? 0 : found;
}

} // extern "C"
