#pragma once
// TThumbsForm: the images' window over thumbnails. Assigning a file, saving the image as a
// file and the system viewer work on the full image; everything else shows the thumbnail.

#include "modules/clinical/imagenes/UFImagenes.h"

class TThumbsForm : public TImagenesForm {
    Q_OBJECT
    QX_FORM_CLASS(TThumbsForm, TImagenesForm)

public:
    static double Version() { return 1.1; }

    void AAsignarAExecute() override;
    void AGuardarIExecute() override;
    void AMostrarExecute() override;

private:
    template <class Fn>
    void conReales(Fn&& fn);
};
