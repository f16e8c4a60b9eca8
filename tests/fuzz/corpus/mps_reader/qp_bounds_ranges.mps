NAME          QPSMALL
ROWS
 N  COST
 L  LIM1
 G  LIM2
 E  BAL
COLUMNS
    X         COST      -2.0         LIM1      1.0
    X         BAL       1.0
    MARKER                 'MARKER'                 'INTORG'
    Y         COST      -6.0         LIM1      1.0
    Y         LIM2      2.0
    MARKER                 'MARKER'                 'INTEND'
    Z         LIM2      1.0          BAL       -1.0
RHS
    RHS       LIM1      2.0          LIM2      -3.0
    RHS       COST      -1.5
RANGES
    RNG       LIM1      4.0          LIM2      2.5
BOUNDS
 UP BND       X         4.0
 LI BND       Y         -1
 FR BND       Z
QUADOBJ
    X         X         1.0
    X         Y         -1.0
    Y         Y         2.0
QCMATRIX   LIM2
    X         X         1.0
    Z         Z         0.5
ENDATA
