// The About box: the program's version line and an OK button.
#pragma once

class QWidget;

void ShowAboutBox(QWidget* parent);
