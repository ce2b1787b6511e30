/*
 * Wraps three window actions so that the base's unchanged code reaches the full image through the
 * entity's streams.
 */
#include "modules/clinical/thumbs/UFThumbs.h"

#include "modules/clinical/thumbs/UEThumbs.h"

QX_DEFINE_FORM_CLASS(TThumbsForm)

template <class Fn>
void TThumbsForm::conReales(Fn&& fn)
{
    auto* e = dynamic_cast<TEntidadThumbs*>(DataEntity());
    if (!e) {
        fn();
        return;
    }
    // The destructor also runs when fn throws, so a failed action cannot leave the real images on.
    struct Back {
        TEntidadThumbs* e;
        ~Back() { e->SetImagenesReales(false); }
    } back{e};
    e->SetImagenesReales(true);
    fn();
}

void TThumbsForm::AAsignarAExecute()
{
    conReales([this] { TImagenesForm::AAsignarAExecute(); });
}

void TThumbsForm::AGuardarIExecute()
{
    conReales([this] { TImagenesForm::AGuardarIExecute(); });
}

void TThumbsForm::AMostrarExecute()
{
    conReales([this] { TImagenesForm::AMostrarExecute(); });
}
