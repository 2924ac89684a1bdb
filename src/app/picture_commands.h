#pragma once

// "Открыть" and "Сохранить": run the dialog, then load into or save from the
// drawing area's picture. Failures leave as exceptions, for the window's
// dispatch point to show.

class TImage;
class TOpenPictureDialog;
class TSavePictureDialog;

void openPictureCommand(TOpenPictureDialog &dialog, TImage &image);
void savePictureCommand(TSavePictureDialog &dialog, TImage &image);
