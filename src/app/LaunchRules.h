#pragma once

#include <QString>
#include <QStringList>

class Defaults;

// Decisions made from the command line and the stored preferences at launch.
namespace LaunchRules {

// A check or preview launch: some argument (the program path included) begins
// with "--verify" or "--preview". Such a launch touches none of the user's files.
bool isCheckMode(const QStringList& arguments);

// Replaces placeholder texts of earlier releases in "productName" and
// "projectName". Any other value, or an absent one, stays.
void migratePlaceholderNames(Defaults& defaults);

} // namespace LaunchRules
