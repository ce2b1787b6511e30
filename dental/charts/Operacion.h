#pragma once
// One dental operation: a symbol in a state colour drawn on one or more teeth, kept in charts
// and, one by one, in text columns as its "v3" record. Records and the oldest binary form are
// read whole or not at all: a malformed record leaves the operation as it was.

#include "dentalcharts_export.h"
#include "dental/charts/Diente.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

enum TOperationType : std::uint8_t {
    otNinguna, otCirculo, otLineaH, otLineaV, otDobleLineaH, otDobleLineaV, otLineaD, otLineaDI,
    otDobleLineaD, otDobleLineaDI, otDiagonales, otLleno, otLlenoDoble, otTexto, otZigzag, otVZigzag,
    otPerimetro, otUnion, otUnionDoble, otOther, otTrianguloArriba, otTrianguloAbajo,
    otTrianguloDerecha, otTrianguloIzquierda
};
inline constexpr int kOperationTypeCount = 24;

// Components of a custom representation (otOther); 32 bits, bit n = type n.
using TOtherType = qx::dental::EnumSet<TOperationType, std::uint32_t>;

enum TEstadoOperacion : std::uint8_t { eoOtra, eoActiva, eoPrevia };
enum TOpTextPos : std::uint8_t { otpCenter, otpLeftBottom, otpRightTop };

class TOperacion;
// The class of an operation as a value: what loaders and copies create.
using TOperacionClass = std::unique_ptr<TOperacion> (*)();

class DENTALCHARTS_EXPORT TOperacion {
public:
    TOperacion();
    virtual ~TOperacion();
    TOperacion(const TOperacion&) = delete;
    TOperacion& operator=(const TOperacion&) = delete;

    static std::unique_ptr<TOperacion> Create();
    virtual TOperacionClass ClassType() const { return &TOperacion::Create; }

    virtual void Paint(qx::dental::Canvas& canvas);
    // Reads a "v3" record or the earlier text form. The empty text changes nothing; a malformed
    // record raises qx::EConvertError and leaves every field as it was.
    virtual void Load(const QString& s);
    // Writes the "v3" record. A value wider than its slot (tag outside 0..99999999, line width
    // outside 0..999, a tooth number outside 0..99, more than 9999 teeth) raises
    // qx::EConvertError instead of writing a misaligned record. Missing teeth are skipped.
    virtual void Save(QString& s) const;

    // The oldest binary form; false (nothing changed) when the bytes end inside the record or a
    // count does not fit the bytes left. Teeth come back free-standing with sector 0 and the
    // stored chart index as position.
    bool OldLoad(qx::dental::ByteReader& in);

    void Assign(const TOperacion& src);
    bool isEqual(const TOperacion& other) const;
    bool onDiente(const TDiente* d) const;

    qx::TColor OpColor() const { return FColor; }
    void SetOpColor(qx::TColor c) { FColor = c; }
    qx::TColor ExtraColor() const { return FColorAux; }
    void SetExtraColor(qx::TColor c) { FColorAux = c; }
    TOperationType OperationType() const { return FType; }
    void SetOperationType(TOperationType t) { FType = t; }
    TOtherType CustomType() const { return FCustomType; }
    void SetCustomType(TOtherType t) { FCustomType = t; }
    TEstadoOperacion Estado() const { return FEstado; }
    void SetEstado(TEstadoOperacion e) { FEstado = e; }
    // The record has three digits for the width: every setter keeps it in 0..999, so that
    // whatever an operation holds can be saved.
    static constexpr int kMaxLineWidth = 999;
    static int ClampLineWidth(qint64 w) { return static_cast<int>(std::clamp<qint64>(w, 0, kMaxLineWidth)); }
    int LineWidth() const { return FLineWidth; }
    void SetLineWidth(int w) { FLineWidth = ClampLineWidth(w); }
    const QString& Texto() const { return FTexto; }
    void SetTexto(const QString& t) { FTexto = t; }
    TOpTextPos TextPosition() const { return FTxPos; }
    void SetTextPosition(TOpTextPos p) { FTxPos = p; }
    bool Bold() const { return FBold; }
    void SetBold(bool b) { FBold = b; }
    int Tag() const { return FTag; }
    void SetTag(int t) { FTag = t; }
    qx::TColor BackgroundColor() const { return FBackColor; }
    void SetBackgroundColor(qx::TColor c) { FBackColor = c; }

    // Regions 0..4. For otLleno, otLlenoDoble and otPerimetro SetCara marks one region; for
    // every other type it sets all five.
    bool GetCara(int i) const { return i >= 0 && i <= 4 && FCaras[i]; }
    void SetCara(int i, bool v);
    // The marked regions as faces of the first tooth (empty without one).
    TCarasDiente getAfCaras() const;
    void setAfCaras(TCarasDiente caras);

    // Teeth are not owned, except the free-standing ones Load and OldLoad create, which go
    // with the operation or when a slot is given another tooth.
    int CantDientes() const { return static_cast<int>(FDientes.size()); }
    TDiente* GetDiente(int i) const;
    void SetDiente(int i, TDiente* d);  // i == count appends; inside replaces; else nothing
    void SetCantDientes(int n);         // new slots are empty

    // A record this operation could not read, kept as text so that the chart writes it back
    // unchanged; such an operation is not drawn. Load and Assign end it.
    bool IsOpaque() const { return FOpaque; }
    const QString& OpaqueRecord() const { return FRaw; }
    void SetOpaqueRecord(const QString& record);

    // What the last Load or OldLoad had to bring into range (a line width outside 0..999), for
    // the log; empty when the stored values were kept as they were.
    const QString& Repair() const { return FRepair; }

protected:
    // Draws one symbol kind with the operation's data; otOther draws its members this way.
    void PaintKind(qx::dental::Canvas& canvas, TOperationType kind);

private:
    void ReleaseOwned(TDiente* d);
    void PaintRegions(qx::dental::Canvas& canvas, TOperationType kind, const qx::dental::Rect& d);
    void PaintText(qx::dental::Canvas& canvas);
    void PaintZigzag(qx::dental::Canvas& canvas, TOperationType kind, int lw);
    void PaintBridge(qx::dental::Canvas& canvas, TOperationType kind, int lw);

    qx::TColor FColor = qx::clBlack;
    qx::TColor FColorAux = qx::clBlack;
    TOperationType FType = otNinguna;
    TOtherType FCustomType;
    TEstadoOperacion FEstado = eoOtra;
    std::int32_t FLineWidth = 0;
    QString FTexto;
    TOpTextPos FTxPos = otpCenter;
    bool FBold = false;
    std::int32_t FTag = 0;
    qx::TColor FBackColor = qx::clNone;
    std::vector<TDiente*> FDientes;
    std::array<bool, 5> FCaras{};
    std::vector<std::unique_ptr<TDiente>> FOwned;
    bool FOpaque = false;
    QString FRaw;
    QString FRepair;
};
