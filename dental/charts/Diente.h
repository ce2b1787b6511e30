#pragma once
// Teeth in FDI numbering (sector × 10 + position), their seven anatomical faces with the
// letter code the service rows store, and the five-region tooth diagram that operations mark:
// 0 top, 1 bottom, 2 left, 3 right, 4 centre.

#include "dentalcharts_export.h"
#include "dental/charts/DentalSupport.h"
#include "platform/core/Color.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

class QObject;
class QPainter;
struct QMetaObject;

enum TCaraDiente : std::uint8_t { cdDistal, cdMesial, cdVestibular, cdOclusal, cdIncisal, cdPalatina, cdLingual };
using TCarasDiente = qx::dental::EnumSet<TCaraDiente, std::uint8_t>;

enum TTextPosition : std::uint8_t { tpTop, tpBottom, tpLeft, tpRight, tpCenter, tpNone };

// Face names in TCaraDiente order; the first letter of each is the face's code letter.
inline constexpr const char* CS_CARA_DIENTE[7] = {"Distal",  "Mesial",   "Vestibular", "Oclusal",
                                                  "Incisal", "Palatina", "Lingual"};

// Letters of the faces in TCaraDiente order ("DO" for distal and occlusal).
DENTALCHARTS_EXPORT QString CarasToStr(TCarasDiente caras);
// Every character equal to a face letter (case-sensitive) adds that face; others are ignored.
DENTALCHARTS_EXPORT TCarasDiente StrToCaras(const QString& text);

// Class test by class name along the ancestor chain, so it holds for classes of other modules.
DENTALCHARTS_EXPORT bool safeIs(const QObject* obj, const QMetaObject& cls);

namespace qx::dental {

// The painter a drawing routine paints with, its scale (device pixels per inch over the
// screen's) and the font colour, which QPainter does not keep apart from the pen.
struct Canvas {
    QPainter& Painter;
    double Scale = 1.0;
    qx::TColor FontColor = qx::clWindowText;
};

}  // namespace qx::dental

class DENTALCHARTS_EXPORT TDiente {
public:
    using Rect = qx::dental::Rect;

    TDiente();
    ~TDiente();

    // Tooth number: sector × 10 + position. SetNum stores both directly, without the face
    // adjustments of setSector and setPos.
    int getNum() const { return FSector * 10 + FPos; }
    void SetNum(int n);
    int Numero() const { return getNum(); }

    int SectorBucal() const { return FSector; }
    int NumeroDental() const { return FPos; }
    void setSector(int s);
    void setPos(int p);

    int CaraConElFoco() const { return FCFocus; }
    void SetCFocus(int region);  // wraps: above 4 gives 0, below 0 gives 4
    TCaraDiente FocusedCara() const { return FFocusedCara; }

    TTextPosition TextPosition() const { return FTextPos; }
    void SetTextPosition(TTextPosition p) { FTextPos = p; }
    int ProporcionLaterales() const { return FPartesL; }
    void SetProporcionLaterales(int v) { FPartesL = v; }
    int ProporcionCentro() const { return FPartesC; }
    void SetProporcionCentro(int v) { FPartesC = v; }
    qx::TColor LineColor() const { return FLColor; }
    void SetLineColor(qx::TColor c) { FLColor = c; }
    qx::TColor InvalidLineColor() const { return FInvLColor; }
    void SetInvalidLineColor(qx::TColor c) { FInvLColor = c; }
    bool Valido() const { return FValido; }
    void SetValido(bool v) { FValido = v; }
    const Rect& ClientRect() const { return FClientRect; }
    void SetClientRect(const Rect& r) { FClientRect = r; }
    const Rect& Comp() const { return FComp; }
    TCarasDiente Caras() const { return FCaras; }
    bool Focused() const { return FFocused; }
    void SetFocused(bool f) { FFocused = f; }

    // Face to region (-1 for a value that is no face) and region to face, for this tooth.
    std::int16_t CaraDToCara(TCaraDiente cara) const;
    TCaraDiente CaraToCaraD(int region) const;

    // Region 0..4 under the point on the diagram of the last paint, -1 on the tooth's cell
    // outside the diagram, -2 off the tooth.
    std::int16_t PointToCara(int x, int y) const;

    // Paints the number label and the diagram with the painter's pen width; stores the diagram
    // square in Comp. A cell without area draws nothing and keeps the previous square.
    void Paint(qx::dental::Canvas& canvas);
    void PaintFocus(qx::dental::Canvas& canvas) const;

    // The pixel side of the diagram band for an outer side, as Paint and PaintFocus use it;
    // 0 when the proportions leave no unit.
    int BandFor(int side) const;

private:
    std::int16_t FCFocus = 0;
    std::uint8_t FSector = 0;
    std::uint8_t FPos = 0;
    TTextPosition FTextPos = tpTop;
    std::int32_t FPartesL = 2;
    std::int32_t FPartesC = 3;
    qx::TColor FLColor = qx::clBtnText;
    qx::TColor FInvLColor = qx::clGrayText;
    bool FValido = true;
    Rect FClientRect;
    Rect FComp;
    TCarasDiente FCaras;
    TCaraDiente FFocusedCara = cdDistal;
    bool FFocused = false;
};

// A row of teeth of one FDI sector laid out side by side in a rectangle.
class DENTALCHARTS_EXPORT TSectorBucal {
public:
    using Rect = qx::dental::Rect;

    explicit TSectorBucal(int cantDientes);
    ~TSectorBucal();
    TSectorBucal(const TSectorBucal&) = delete;
    TSectorBucal& operator=(const TSectorBucal&) = delete;

    int CantidadDeDientes() const { return static_cast<int>(FDientes.size()); }
    TDiente* GetDiente(int i) const;  // nullptr outside 0..count-1

    const Rect& ClientRect() const { return FClientRect; }
    void SetClientRect(const Rect& r);
    int Sector() const;
    void SetSector(int s);
    bool LeftAlignment() const { return FLeftAlign; }
    void SetLeftAlign(bool b);
    bool FromRightToLeft() const { return FRTLlabels; }
    void SetRTLlabels(bool b);
    int SeparacionEntreDientes() const { return FDDist; }
    void SetDDist(int n);

    // Read from the first tooth, written to every tooth.
    TTextPosition TextPosition() const;
    void SetTextPosition(TTextPosition p);
    qx::TColor LineColor() const;
    void SetLineColor(qx::TColor c);
    qx::TColor InvalidColor() const;
    void SetInvalidColor(qx::TColor c);
    int PartesLateral() const;
    void SetPartesLateral(int v);
    int PartesCentro() const;
    void SetPartesCentro(int v);

private:
    std::vector<std::unique_ptr<TDiente>> FDientes;
    int FDDist = 0;
    bool FRTLlabels = false;
    Rect FClientRect;
    bool FLeftAlign = false;
};
