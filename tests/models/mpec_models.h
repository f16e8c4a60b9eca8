// Small MPECs with known optima, named after the MacMPEC problems they
// state: bard1, dempe, desilva and gauvin from their bilevel programs (the
// follower replaced by its KKT conditions), the jr, scholtes and kth models
// as two- and three-variable QPECs with the collection's optimal values.
// Complementarity between a constraint g(x) >= 0 and a multiplier l >= 0 is
// stated with a slack s = g(x), s >= 0, and the pair (l, s). Each optimum
// below was derived by hand from the formulation given here.
#pragma once

#include <utility>
#include <vector>

#include "models/test_model.h"

namespace models {

struct MpecModel {
  Model md;
  std::vector<std::pair<int, int>> pairs;
};

inline std::vector<MpecModel> mpecTable() {
  std::vector<MpecModel> t;

  {  // bard1: min (x-5)^2 + (2y+1)^2, y minimising a convex quadratic over
     // three linear constraints (their KKT conditions below). x, y, l >= 0.
     // Optimum x = 1, y = 0, l1 = 3.5: f = 16 + 1 = 17.
    Model m("bard1", "Bard 1988, f* = 17", 17.0, 8);
    for (int j = 0; j < 8; ++j) m.xlo[j] = 0.0;
    m.objConst = 26.0;
    m.objQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 4.0}};
    m.objLin = {{0, 0, -10.0}, {0, 1, 4.0}};
    m.addCon(2.0, 2.0);    // 2(y-1) - 1.5x + l1 - 0.5 l2 + l3 = 0
    m.addCon(3.0, 3.0);    // s1 = 3x - y - 3
    m.addCon(-4.0, -4.0);  // s2 = -x + 0.5y + 4
    m.addCon(-7.0, -7.0);  // s3 = -x - y + 7
    m.conLin = {{0, 1, 2.0},  {0, 0, -1.5}, {0, 2, 1.0},  {0, 3, -0.5}, {0, 4, 1.0},  {1, 0, 3.0},
                {1, 1, -1.0}, {1, 5, -1.0}, {2, 0, -1.0}, {2, 1, 0.5},  {2, 6, -1.0}, {3, 0, -1.0},
                {3, 1, -1.0}, {3, 7, -1.0}};
    m.x0 = {1.5, 0.5, 1.0, 1.0, 1.0, 1.0, 3.0, 5.0};
    t.push_back({m, {{2, 5}, {3, 6}, {4, 7}}});
  }
  {  // dempe: min (x-3.5)^2 + (z+4)^2, z minimising (z-3)^2 subject to
     // z^2 <= x: z - 3 + 2zw = 0, 0 <= w _|_ x - z^2 >= 0. The published
     // 28.25 is only an infimum of this formulation: for x < 9 the follower
     // takes z = sqrt(x), f(x) = (x-3.5)^2 + (sqrt(x)+4)^2 has
     // f'(x) = 2(sqrt(x)-1)^2 (sqrt(x)+2) / sqrt(x) >= 0 and tends to 28.25
     // as x -> 0 only with w -> infinity. Its one stationary point is
     // x = z = w = 1, f = 31.25, which is the answer checked here.
    Model m("dempe", "Dempe 1992; stationary point f = 31.25 (published infimum 28.25)", 31.25, 4);
    m.xlo[2] = m.xlo[3] = 0.0;
    m.objConst = 28.25;
    m.objQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}};
    m.objLin = {{0, 0, -7.0}, {0, 1, 8.0}};
    m.addCon(3.0, 3.0);  // z + 2 z w = 3
    m.addCon(0.0, 0.0);  // x - z^2 - s = 0
    m.conLin = {{0, 1, 1.0}, {1, 0, 1.0}, {1, 3, -1.0}};
    m.conQuad = {{0, 1, 2, 2.0}, {1, 1, 1, -1.0}};
    m.x0 = {4.0, 2.0, 0.25, 0.0};
    t.push_back({m, {{2, 3}}});
  }
  {  // desilva: min x1^2 - 2x1 + x2^2 - 2x2 + y1^2 + y2^2, 0 <= x <= 2, y
     // minimising (y1-x1)^2 + (y2-x2)^2 over (yi-1)^2 <= 1/4. The follower
     // takes yi = clamp(xi, 0.5, 1.5); each i then contributes at least
     // -0.5, reached at xi = yi = 0.5: f* = -1.
    Model m("desilva", "DeSilva 1978, f* = -1", -1.0, 8);
    m.xlo[0] = m.xlo[1] = 0.0;
    m.xup[0] = m.xup[1] = 2.0;
    for (int j = 4; j < 8; ++j) m.xlo[j] = 0.0;
    m.objQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}, {0, 2, 2, 1.0}, {0, 3, 3, 1.0}};
    m.objLin = {{0, 0, -2.0}, {0, 1, -2.0}};
    m.addCon(0.0, 0.0);    // 2y1 - 2x1 + 2(y1-1) l1 = 0
    m.addCon(0.0, 0.0);    // 2y2 - 2x2 + 2(y2-1) l2 = 0
    m.addCon(0.75, 0.75);  // s1 = 1/4 - (y1-1)^2
    m.addCon(0.75, 0.75);  // s2 = 1/4 - (y2-1)^2
    m.conLin = {{0, 2, 2.0}, {0, 0, -2.0}, {0, 4, -2.0}, {1, 3, 2.0}, {1, 1, -2.0}, {1, 5, -2.0},
                {2, 2, 2.0}, {2, 6, -1.0}, {3, 3, 2.0}, {3, 7, -1.0}};
    m.conQuad = {{0, 2, 4, 2.0}, {1, 3, 5, 2.0}, {2, 2, 2, -1.0}, {3, 3, 3, -1.0}};
    m.x0 = {1.0, 1.0, 1.0, 1.0, 0.5, 0.5, 0.25, 0.25};
    t.push_back({m, {{4, 6}, {5, 7}}});
  }
  {  // gauvin: min x^2 + (y-10)^2, 0 <= x <= 15, y minimising (x+2y-30)^2
     // over x + y <= 20, 0 <= y <= 20. For x <= 10 the follower takes
     // y = (30-x)/2 and f = x^2 + ((10-x)/2)^2 is least at x = 2, y = 14:
     // f* = 4 + 16 = 20 (x >= 10 gives f >= 100).
    Model m("gauvin", "Gauvin and Savard 1994, f* = 20", 20.0, 7);
    m.xlo[0] = 0.0;
    m.xup[0] = 15.0;
    for (int j = 1; j < 7; ++j) m.xlo[j] = 0.0;
    m.objConst = 100.0;
    m.objQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}};
    m.objLin = {{0, 1, -20.0}};
    m.addCon(120.0, 120.0);  // 4(x + 2y - 30) + l1 - l2 + l3 = 0
    m.addCon(20.0, 20.0);    // s1 = 20 - x - y
    m.addCon(20.0, 20.0);    // s3 = 20 - y
    m.conLin = {{0, 0, 4.0}, {0, 1, 8.0}, {0, 2, 1.0}, {0, 3, -1.0}, {0, 4, 1.0},
                {1, 0, 1.0}, {1, 1, 1.0}, {1, 5, 1.0}, {2, 1, 1.0}, {2, 6, 1.0}};
    m.x0 = {5.0, 10.0, 1.0, 1.0, 1.0, 5.0, 10.0};
    t.push_back({m, {{2, 5}, {3, 1}, {4, 6}}});
  }
  {  // jr1: min (y-1)^2 + x^2, 0 <= y _|_ y - x >= 0. On y = 0 (x <= 0)
     // f >= 1; on y = x >= 0, f = (x-1)^2 + x^2, least at x = 1/2: f* = 0.5.
    Model m("jr1", "Jiang and Ralph, f* = 0.5", 0.5, 3);
    m.xlo[1] = m.xlo[2] = 0.0;
    m.objConst = 1.0;
    m.objQuad = {{0, 1, 1, 1.0}, {0, 0, 0, 1.0}};
    m.objLin = {{0, 1, -2.0}};
    m.addCon(0.0, 0.0);  // s = y - x
    m.conLin = {{0, 1, 1.0}, {0, 0, -1.0}, {0, 2, -1.0}};
    m.x0 = {0.2, 0.6, 0.4};
    t.push_back({m, {{1, 2}}});
  }
  {  // jr2: min (y-1)^2 + x^2, 0 <= y _|_ y + x >= 0. On y = 0 (x >= 0)
     // f >= 1; on y = -x >= 0, f = (x+1)^2 + x^2, least at x = -1/2: f* = 0.5.
    Model m("jr2", "Jiang and Ralph, f* = 0.5", 0.5, 3);
    m.xlo[1] = m.xlo[2] = 0.0;
    m.objConst = 1.0;
    m.objQuad = {{0, 1, 1, 1.0}, {0, 0, 0, 1.0}};
    m.objLin = {{0, 1, -2.0}};
    m.addCon(0.0, 0.0);  // s = y + x
    m.conLin = {{0, 1, 1.0}, {0, 0, 1.0}, {0, 2, -1.0}};
    m.x0 = {-0.2, 0.6, 0.4};
    t.push_back({m, {{1, 2}}});
  }
  {  // scholtes1: min 2(x1-1)^2 + 2(x2-1)^2, 0 <= x1 _|_ x2 >= 0: with one
     // variable at 0 the other is best at 1, f* = 2.
    Model m("scholtes1", "Scholtes, f* = 2", 2.0, 2);
    m.xlo = {0.0, 0.0};
    m.objConst = 4.0;
    m.objQuad = {{0, 0, 0, 2.0}, {0, 1, 1, 2.0}};
    m.objLin = {{0, 0, -4.0}, {0, 1, -4.0}};
    m.x0 = {1.0, 0.5};
    t.push_back({m, {{0, 1}}});
  }
  {  // scholtes3: min ((x1-1)^2 + (x2-1)^2) / 2, 0 <= x1 _|_ x2 >= 0: f* = 0.5.
    Model m("scholtes3", "Scholtes, f* = 0.5", 0.5, 2);
    m.xlo = {0.0, 0.0};
    m.objConst = 1.0;
    m.objQuad = {{0, 0, 0, 0.5}, {0, 1, 1, 0.5}};
    m.objLin = {{0, 0, -1.0}, {0, 1, -1.0}};
    m.x0 = {0.5, 1.0};
    t.push_back({m, {{0, 1}}});
  }
  {  // kth1: min z1 + z2, 0 <= z1 _|_ z2 >= 0: f* = 0 at the origin.
    Model m("kth1", "KTH, f* = 0", 0.0, 2);
    m.xlo = {0.0, 0.0};
    m.objLin = {{0, 0, 1.0}, {0, 1, 1.0}};
    m.x0 = {1.0, 1.0};
    t.push_back({m, {{0, 1}}});
  }
  {  // kth2: min z1^2 + (z2-1)^2, 0 <= z1 _|_ z2 >= 0: the unconstrained
     // minimiser (0, 1) is complementary, f* = 0.
    Model m("kth2", "KTH, f* = 0", 0.0, 2);
    m.xlo = {0.0, 0.0};
    m.objConst = 1.0;
    m.objQuad = {{0, 0, 0, 1.0}, {0, 1, 1, 1.0}};
    m.objLin = {{0, 1, -2.0}};
    m.x0 = {1.0, 1.0};
    t.push_back({m, {{0, 1}}});
  }
  {  // kth3: min ((z1-1)^2 + (z2-1)^2) / 2 subject to z1 + z2 >= 1 and
     // 0 <= z1 _|_ z2 >= 0: f* = 0.5 at (1, 0) or (0, 1).
    Model m("kth3", "KTH, f* = 0.5", 0.5, 2);
    m.xlo = {0.0, 0.0};
    m.objConst = 1.0;
    m.objQuad = {{0, 0, 0, 0.5}, {0, 1, 1, 0.5}};
    m.objLin = {{0, 0, -1.0}, {0, 1, -1.0}};
    m.addCon(1.0, kInf);
    m.conLin = {{0, 0, 1.0}, {0, 1, 1.0}};
    m.x0 = {0.8, 0.3};
    t.push_back({m, {{0, 1}}});
  }
  return t;
}

}  // namespace models
