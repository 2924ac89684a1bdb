#pragma once

// "Открыть" and "Сохранить": run the dialog, then load into or save from the
// drawing area's picture. Failures leave as exceptions, for the window's
// dispatch point to show.

class TImage;
class TOpenPictureDialog;
class TSavePictureDialog;

void OpenPictureCommand(TOpenPictureDialog &dialog, TImage &image);
void SavePictureCommand(TSavePictureDialog &dialog, TImage &image);
