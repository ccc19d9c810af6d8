#pragma once
// The level script's natives of the security cameras and the double-gun turret. An object
// argument whose behaviour is not of the class, or a value that is not a finite number, is
// refused with the native's trace, once a level.

struct sQENOBJECT;

enum : int {
    BHV_N_CAMDETSETDETECTIONTIME = 43,
    BHV_N_CAMDETSETGLOWCOLOR = 44,
    BHV_N_CAMDETSETGLOWSIZE = 45,
    BHV_N_SMSETCAMERALIFE = 47,
    BHV_N_SMSETCAMERASHOOTCOEF = 48,
    BHV_N_DOUBLEGUNTURRETCUSTOMSHOOT = 72,
    BHV_N_CAMERAISSHOT = 170,
};

void bhvnCameraDetectorSetDetectionTime(float value);
void bhvnCameraDetectorSetGlowColor(int normal, int detection, int alert);
void bhvnCameraDetectorSetGlowSize(float size);
void bhvnSMSetCameraLife(float duration);
void bhvnSMSetCameraShootCoef(float fire, float explosion, float shuriken, float bullet);
void bhvnDoubleGunTurretCustomShoot(sQENOBJECT* turret, sQENOBJECT* target, float wait,
                                    float shoot);
int bhvnCameraIsShot(sQENOBJECT* camera);
