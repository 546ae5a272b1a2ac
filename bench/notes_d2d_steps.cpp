/*
 * Times the steps of Direct2D and DirectWrite text drawing one by one: first the set-up, then
 * three passes that draw 27 short lines into a 600 x 400 DIB section. The second argument is a
 * number that picks the text antialiasing, a rendering mode or, as 99, a variant that draws each
 * line from a kept bitmap. With a third argument of any value, one layout of 27 lines replaces the
 * 27 layouts. Each lap is measured from the previous reset of t, so moving a step changes which
 * figure it is counted in.
 */
#include <windows.h>
#include <d2d1.h>
#include <dwrite_3.h>
#include <cstdio>
static double now(){LARGE_INTEGER f,c;QueryPerformanceFrequency(&f);QueryPerformanceCounter(&c);return c.QuadPart*1000.0/f.QuadPart;}
// Returns 1 from the enclosing function, so it fits main but not a lambda such as lap, which
// returns nothing.
#define CK(x) do{HRESULT hr_=(x); if(FAILED(hr_)){printf("fail %s %lx\n",#x,hr_);return 1;}}while(0)
int main(int argc,char**argv){
  wchar_t path[MAX_PATH]; MultiByteToWideChar(CP_UTF8,0,argv[1],-1,path,MAX_PATH);
  // The clock is read before printing and that reading starts the next lap, so the cost of the
  // printf falls into the next figure. t0 is left alone for the total.
  double t=now(),t0=t; auto lap=[&](const char*n){double u=now();printf("%-22s %8.2f ms\n",n,u-t);t=u;};
  ID2D1Factory* d2d; CK(D2D1CreateFactory(D2D1_FACTORY_TYPE_SINGLE_THREADED,__uuidof(ID2D1Factory),nullptr,(void**)&d2d)); lap("d2d factory");
  IDWriteFactory3* dw; CK(DWriteCreateFactory(DWRITE_FACTORY_TYPE_ISOLATED,__uuidof(IDWriteFactory3),(IUnknown**)&dw)); lap("dwrite factory");
  // No lap is taken from here until the collection exists, so "font set+collection" covers all of
  // these calls.
  IDWriteFontFile* file; CK(dw->CreateFontFileReference(path,nullptr,&file)); 
  IDWriteFontSetBuilder* sb; CK(dw->CreateFontSetBuilder(&sb));
  IDWriteFontFaceReference* fr; CK(dw->CreateFontFaceReference(path,nullptr,0,DWRITE_FONT_SIMULATIONS_NONE,&fr));
  CK(sb->AddFontFaceReference(fr)); IDWriteFontSet* set; CK(sb->CreateFontSet(&set));
  IDWriteFontCollection1* coll; CK(dw->CreateFontCollectionFromFontSet(set,&coll)); lap("font set+collection");
  IDWriteTextFormat* fmt; CK(dw->CreateTextFormat(L"DejaVu Sans",coll,DWRITE_FONT_WEIGHT_SEMI_BOLD,DWRITE_FONT_STYLE_NORMAL,DWRITE_FONT_STRETCH_NORMAL,17,L"en-us",&fmt)); lap("text format");
  D2D1_RENDER_TARGET_PROPERTIES p={D2D1_RENDER_TARGET_TYPE_DEFAULT,{DXGI_FORMAT_B8G8R8A8_UNORM,D2D1_ALPHA_MODE_PREMULTIPLIED},0,0,D2D1_RENDER_TARGET_USAGE_NONE,D2D1_FEATURE_LEVEL_DEFAULT};
  ID2D1DCRenderTarget* rt; CK(d2d->CreateDCRenderTarget(&p,&rt)); lap("DC render target");
  ID2D1SolidColorBrush* br; D2D1_COLOR_F c={0,0,0,1}; CK(rt->CreateSolidColorBrush(&c,nullptr,&br)); lap("brush");
  // The DC and the bitmap appear in no lap, since t is set anew before the passes; they count only
  // in the total.
  HDC screen=GetDC(nullptr); HDC dc=CreateCompatibleDC(screen);
  BITMAPINFO bi={}; bi.bmiHeader={sizeof(BITMAPINFOHEADER),600,-400,1,32,BI_RGB,0,0,0,0,0}; void*bits; HBITMAP bm=CreateDIBSection(dc,&bi,DIB_RGB_COLORS,&bits,nullptr,0); SelectObject(dc,bm);
  RECT r={0,0,600,400};
  // Values 0 to 9 are used directly as the antialias mode; without the argument, -1 leaves the
  // target's defaults.
  int mode=argc>2?atoi(argv[2]):-1; if(mode>=0 && mode<10) rt->SetTextAntialiasMode((D2D1_TEXT_ANTIALIAS_MODE)mode);
  // Values 10 to 89 give the rendering mode plus 10: 15 becomes 5, natural symmetric. The cast is
  // needed because later factory interfaces declare longer overloads that hide this one.
  if(mode>=10 && mode<90){ IDWriteRenderingParams* rp; CK(static_cast<IDWriteFactory*>(dw)->CreateCustomRenderingParams(2.2f,0.5f,0.0f,DWRITE_PIXEL_GEOMETRY_FLAT,(DWRITE_RENDERING_MODE)(mode-10),&rp)); rt->SetTextRenderingParams(rp); }
  if(mode==99){ ID2D1Bitmap* bms[27]; for(int pass=0;pass<3;pass++){ t=now(); CK(rt->BindDC(dc,&r)); rt->BeginDraw(); D2D1_COLOR_F w={1,1,1,1}; rt->Clear(&w); double a=now();
      // Only pass 0 builds the bitmaps, so its time includes that work and passes 1 and 2 show
      // drawing alone. GetBitmap hands out its own reference, which keeps the bitmap alive after
      // bt is released.
      for(int i=0;i<27;i++){ if(pass==0){ ID2D1BitmapRenderTarget* bt; D2D1_SIZE_F sz={500.f,14.f}; CK(rt->CreateCompatibleRenderTarget(&sz,nullptr,nullptr,D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS_NONE,&bt)); ID2D1SolidColorBrush* b2; CK(bt->CreateSolidColorBrush(&c,nullptr,&b2)); wchar_t s[64]; swprintf(s,64,L"note %d of the list",i); IDWriteTextLayout* L; CK(dw->CreateTextLayout(s,wcslen(s),fmt,500,14,&L)); bt->BeginDraw(); bt->Clear(&w); bt->DrawTextLayout({0.f,0.f},L,b2,D2D1_DRAW_TEXT_OPTIONS_NONE); CK(bt->EndDraw()); CK(bt->GetBitmap(&bms[i])); L->Release(); b2->Release(); bt->Release(); }
        D2D1_RECT_F d={10.f,(float)(i*14),510.f,(float)(i*14+14)}; rt->DrawBitmap(bms[i],&d,1.0f,D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR,nullptr); }
      double e=now(); CK(rt->EndDraw()); printf("27 cached bitmaps, pass %d: %.2f ms, EndDraw %.2f\n",pass,e-a,now()-e);} return 0; }
  for(int pass=0;pass<3;pass++){
    // A line has at most 28 characters with its newline, so 27 of them need no more than 756 of
    // the 4000 units. EndDraw runs after the last clock reading and is in neither figure.
    if(argc>3){ t=now(); CK(rt->BindDC(dc,&r)); rt->BeginDraw(); wchar_t big[4000]; big[0]=0; for(int i=0;i<27;i++){wchar_t s[64]; swprintf(s,64,L"note %d of the list, pass %d\n",i,pass); wcscat(big,s);} IDWriteTextLayout* L; double a=now(); CK(dw->CreateTextLayout(big,wcslen(big),fmt,500,400,&L)); double b=now(); rt->DrawTextLayout({10.f,0.f},L,br,D2D1_DRAW_TEXT_OPTIONS_NONE); double e=now(); L->Release(); CK(rt->EndDraw()); printf("one layout of 27 lines: layout %.2f draw %.2f\n",b-a,e-b); continue; }
    double lay=0,drw=0; t=now();
    CK(rt->BindDC(dc,&r)); rt->BeginDraw(); D2D1_COLOR_F w={1,1,1,1}; rt->Clear(&w); lap("bind+begin+clear");
    for(int i=0;i<27;i++){ wchar_t s[64]; swprintf(s,64,L"note %d of the list, pass %d",i,pass);
      double a=now(); IDWriteTextLayout* L; CK(dw->CreateTextLayout(s,wcslen(s),fmt,500,20,&L)); double b=now();
      // The layout is released after e is read, so its release counts in neither sum.
      rt->DrawTextLayout({10.f,(float)(i*14)},L,br,D2D1_DRAW_TEXT_OPTIONS_NONE); double e=now(); L->Release(); lay+=b-a; drw+=e-b; }
    // Resetting t keeps the loop and this printf out of the EndDraw lap, where the batched drawing
    // is finished.
    printf("27 layouts %.2f ms, 27 draws %.2f ms\n",lay,drw); t=now();
    CK(rt->EndDraw()); lap("EndDraw");
  }
  printf("total %.1f\n",now()-t0); return 0;}
