#include "console/JobPlan.h"

#include <algorithm>

#include "device/CardData.h"
#include "settings/Settings.h"

namespace {

// One card's fields from what was given (empty: not given). False with problem
// set for a field that the settings lock.
bool CardFields(const TWindowFields& window, const std::string& cardNo, const std::string& site,
                const std::string& expiry, TCardFields& card, std::string& problem) {
    if (!site.empty() && !window.SiteAllowed) {
        problem = "the site ID cannot be changed: the settings lock it (Allow\\SiteID is 0); it is " + window.Site;
        return false;
    }
    if (!expiry.empty() && !window.ExpiryAllowed) {
        problem = "the expiry cannot be given: the settings lock it (Allow\\ExpiryDate is 0)";
        return false;
    }
    card = {site.empty() ? window.Site : AnsiString(site), cardNo, expiry, window.CardLength};
    return true;
}

bool BatchCards(const TWindowFields& window, const std::string& path, const std::vector<TBatchRow>& rows,
                std::vector<TCardFields>& cards, std::string& problem) {
    for (size_t i = 0; i < rows.size(); ++i) {
        TCardFields card;
        if (!CardFields(window, rows[i].Card, rows[i].Site, rows[i].Expiry, card, problem)) {
            problem = path + ", card " + std::to_string(i + 1) + ": " + problem;
            return false;
        }
        cards.push_back(card);
    }
    return true;
}

}  // namespace

// As the main window reads them at start: any non-zero switch lets the field
// change; the card-length choice as its radio group takes an index (below -1 is
// no choice, past the last is the last).
TWindowFields ReadWindowFields() {
    return {ReadSettingText(Setting::SiteId),
            std::clamp(ReadSettingNumber(Setting::CardLength), -1, CardLengthVariable),
            ReadSettingNumber(Setting::AllowSiteId) != 0, ReadSettingNumber(Setting::AllowExpiryDate) != 0};
}

bool ReadJobRequest(const TConsoleOptions& options, TJobRequest& request, std::string& problem) {
    request.Options = options;
    request.Rows.clear();
    return options.Kind != JobKind::Batch || ReadBatchFile(options.BatchFile, request.Rows, problem);
}

bool MakeJobPlan(const TJobRequest& request, const TWindowFields& window, TJobPlan& plan, std::string& problem) {
    const TConsoleOptions& options = request.Options;
    plan.Kind = options.Kind;
    plan.Cards.clear();
    switch (options.Kind) {
    case JobKind::Batch:
        if (!BatchCards(window, options.BatchFile, request.Rows, plan.Cards, problem)) return false;
        plan.Count = static_cast<int>(plan.Cards.size());
        return true;
    case JobKind::Read:
        plan.Cards.push_back({window.Site, "", "", window.CardLength});
        plan.Count = options.Count;
        return true;
    case JobKind::Write:
    case JobKind::Run:
        break;
    }
    TCardFields card;
    if (!CardFields(window, options.Card, options.Site.value_or(""), options.Expiry.value_or(""), card, problem)) {
        return false;
    }
    plan.Cards.push_back(card);
    plan.Count = options.Kind == JobKind::Run ? options.Count : 1;
    return true;
}
