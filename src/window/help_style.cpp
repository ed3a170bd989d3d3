/*
 * Rewrites the style sheet inside an HTML page for a text engine that knows no CSS variables. The
 * sheet is cut out of the page and passes through three steps: variable definitions and media
 * blocks are removed, each known variable becomes a plain colour of the scheme, and pixel lengths
 * are scaled. The rest of the page is put back around it unchanged.
 */
#include "window/help_style.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace zarvik {

namespace {

using C = TThemeColor;

constexpr THelpColour kHelpColours[] = {
    {"ink", C::Text},
    {"muted", C::HelpMuted},
    {"page", C::Base},
    {"soft", C::AlternateBase},
    {"panel", C::Window},
    {"head", C::Button},
    {"line", C::HelpLine},
    {"accent", C::Marker},
    {"banner", C::HelpBanner},
    {"banner-text", C::HelpBannerText},
    {"upper", C::HelpUpperTint},
    {"lower", C::HelpLowerTint},
    {"warn", C::HelpWarnTint},
    {"warn-line", C::HelpWarnLine},
    {"message", C::BreakpointLine},
    {"changed-text", C::ChangedText},
    {"changed-back", C::ChangedBackground},
    {"cell-completed", C::CellCompleted},
    {"cell-operand-stall", C::CellOperandStall},
    {"cell-issue-held", C::CellIssueHeld},
    {"cell-wait-p", C::CellWaitP},
    {"cell-wait-q", C::CellWaitQ},
    {"cell-waited", C::CellWaited},
    {"cell-branch-taken", C::CellBranchTaken},
    {"cell-end", C::CellEndOfProgram},
};

// The end of the rule or block whose "{" is at `open`, past its "}".
qsizetype EndOfBlock(const QString& css, qsizetype open) {
  // Counting the depth lets a block with rules inside, as in "@media print { p { } }", end at its
  // outer brace. A block that is never closed runs to the end of the sheet.
  int depth = 0;
  for (qsizetype i = open; i < css.size(); ++i) {
    if (css[i] == QLatin1Char('{')) ++depth;
    if (css[i] == QLatin1Char('}') && --depth == 0) return i + 1;
  }
  return css.size();
}

// The definitions (":root") and the rules of other media ("@media") out.
QString WithoutDefinitions(QString css) {
  static const QRegularExpression start(QStringLiteral(R"((:root|@media)[^{]*\{)"));
  // Each removal shifts the offsets behind it, so the search starts afresh on the shortened text.
  // The pattern ends with the "{", which is why the block opens at capturedEnd() - 1.
  for (QRegularExpressionMatch found = start.match(css); found.hasMatch(); found = start.match(css)) {
    const qsizetype end = EndOfBlock(css, found.capturedEnd() - 1);
    css.remove(found.capturedStart(), end - found.capturedStart());
  }
  return css;
}

QString WithColours(const QString& css, TScheme scheme) {
  static const QRegularExpression variable(QStringLiteral(R"(var\(--([a-z-]+)\))"));
  QString out;
  qsizetype done = 0;
  for (const QRegularExpressionMatch& found : variable.globalMatch(css)) {
    out += css.mid(done, found.capturedStart() - done);
    const QString name = found.captured(1);
    // A variable missing from the table stays in the sheet as it was written.
    QString colour = found.captured(0);
    for (const THelpColour& entry : kHelpColours) {
      if (name == QLatin1String(entry.Variable)) colour = ThemeColor(entry.Role, scheme).name();
    }
    out += colour;
    done = found.capturedEnd();
  }
  return out + css.mid(done);
}

QString Scaled(const QString& css, double scale) {
  if (scale == 1.0) return css;
  static const QRegularExpression length(QStringLiteral(R"((\d+(?:\.\d+)?)px)"));
  QString out;
  qsizetype done = 0;
  for (const QRegularExpressionMatch& found : length.globalMatch(css)) {
    out += css.mid(done, found.capturedStart() - done);
    const double pixels = found.captured(1).toDouble();
    // A length above zero never rounds down to nothing, so thin borders survive a small scale: 1px
    // at 0.4 stays 1px, 15px at 1.2 becomes 18px, and 0px stays 0px.
    out +=
        QString::number(pixels == 0.0 ? 0 : std::max(1L, std::lround(pixels * scale))) + QStringLiteral("px");
    done = found.capturedEnd();
  }
  return out + css.mid(done);
}

}  // namespace

std::span<const THelpColour> HelpColours() { return kHelpColours; }

QString HelpPageInScheme(const QString& html, TScheme scheme, double scale) {
  const qsizetype open = html.indexOf(QLatin1String("<style>"));
  const qsizetype close = html.indexOf(QLatin1String("</style>"), open);
  // A page without a plain <style> element comes back as it is. Only the first such element is
  // rewritten; the 7 below is the length of its opening tag.
  if (open < 0 || close < 0) return html;
  const qsizetype from = open + 7;
  const QString css = Scaled(WithColours(WithoutDefinitions(html.mid(from, close - from)), scheme), scale);
  return html.left(from) + css + html.mid(close);
}

}  // namespace zarvik
